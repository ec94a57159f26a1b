#pragma once

// A confined bot's first process as the arena holds it itself, through the
// process descriptor its inside step sent: stopped at its "go" and let run at
// its next turn without a wake-up of the step, and its processor time read
// from its clock. A process that provably runs none of its own code until
// its input comes is not even stopped: one thread, blocked reading its input
// pipe, which only the arena writes, and catching no signal, so that a
// signal can only end or stop it.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <time.h>

#include "util/unique_fd.hpp"

namespace arena {

// What /proc shows of an open pipe, the same at both of its ends and unlike
// that of any other file: its file system's mount and its inode. Empty
// when it cannot be read.
std::string pipe_identity(int fd);

class BotProcess {
public:
    // Of the process descriptor, and the pipe of its input as
    // pipe_identity gave it; nothing where the process or its clock cannot
    // be found.
    static std::optional<BotProcess> of(UniqueFd process, const std::string& input);

    // Stops it, unless it waits for its input; false when it could not be
    // stopped (it has ended).
    bool hold();
    // Lets it run, if it was stopped here, or even if not where
    // stopped_elsewhere (by the inside step); false when it could not be.
    bool resume(bool stopped_elsewhere = false);
    // Its processor time so far, in microseconds.
    std::uint64_t processor_us() const;

private:
    BotProcess(UniqueFd process, pid_t pid, clockid_t clock, const std::string& input);

    bool waits_for_input() const;

    UniqueFd process_;
    clockid_t clock_;
    // What its input's descriptor shows while it is the arena's pipe.
    std::string input_pipe_;
    // Its /proc files, read again and again from their start: its system
    // call, its input's descriptor and its status.
    UniqueFd call_;
    UniqueFd input_info_;
    UniqueFd status_;
    bool stopped_ = false;
};

} // namespace arena
