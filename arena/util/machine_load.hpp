#pragma once

// How busy the machine is: its load average against the cores this process
// may run on. Bots are timed by the wall clock, so on a machine with more
// runnable work than cores their answers take longer through no doing of
// their own.

#include <optional>

namespace arena {

struct MachineLoad {
    // The load average of the last minute.
    double load_average = 0;
    // The cores this process may run on (as nproc counts them).
    int cores = 1;

    // More runnable work than cores, on average.
    bool loaded() const { return load_average > cores; }
};

// The load now; nothing where the system does not tell it.
std::optional<MachineLoad> machine_load();

} // namespace arena
