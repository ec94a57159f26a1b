#pragma once

// A confined bot's first process as the arena holds it itself, through the
// process descriptor its inside step sent: stopped at its "go" and let run at
// its next turn without a wake-up of the step, and its processor time read
// from its clock. A bot alone that runs none of its own code until its input
// comes is not even stopped: blocked reading its input pipe, which only the
// arena writes. That it is of one thread and catches no signal, so that a
// signal can only end or stop it, its inside step watches (a thread, like a
// process, makes it no longer alone), where it costs the bot's turns
// nothing.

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

    // Stops it, unless it may be left to wait (it is alone and catches no
    // signal) and waits for its input; false when it could not be stopped
    // (it has ended).
    bool hold(bool may_wait);
    // Lets it run, if it was stopped; false when it could not be.
    bool resume();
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
    // call and its input's descriptor.
    UniqueFd call_;
    UniqueFd input_info_;
    bool stopped_ = false;
};

} // namespace arena
