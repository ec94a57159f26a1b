// The machine's load, read from /proc/loadavg, and its cores, from the
// process's CPU affinity.
#include "util/machine_load.hpp"

#include <fstream>
#include <sched.h>
#include <thread>

namespace arena {

namespace {

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

} // namespace

std::optional<MachineLoad> machine_load() {
    std::ifstream file("/proc/loadavg");
    MachineLoad load;
    if (!(file >> load.load_average)) {
        return std::nullopt;
    }
    load.cores = usable_cores();
    return load;
}

} // namespace arena
