#pragma once

// The arena's end of the socket to a sandbox's inside step: it tells the
// step when the bot's processes may run and when they are held, and keeps
// what the step reports (sandbox_channel.hpp) until it is asked for.

#include <ctime>
#include <optional>
#include <vector>

#include "process/sandbox_channel.hpp"
#include "util/clock.hpp"
#include "util/unique_fd.hpp"

namespace arena {

class SandboxControl {
public:
    SandboxControl() = default;
    explicit SandboxControl(UniqueFd socket) : socket_(std::move(socket)) {}

    // -1 when the bot is not confined, or its inside step is gone.
    int fd() const { return socket_.get(); }
    bool valid() const { return socket_.valid(); }

    // Lets the bot's processes run, or holds them: the bot's first process
    // directly, once the step has sent its process descriptor, and the rest
    // through the step. Nothing happens when the step is gone.
    void resume();
    void hold();

    // Reads every report that waits on the socket; closes it once the step
    // is gone.
    void read_reports();
    // The reports other than the bot's end, oldest first, each handed out once.
    std::vector<InsideReport> take_reports();
    // The wait status of the bot's program, once the inside step reported it.
    std::optional<int> ended_status() const { return ended_; }
    // When the bot's processes were last let run, as reported.
    MonoTime resumed_at() const { return resumed_at_; }
    // The root of the bot's disk in a kept sandbox, once its keeper sent it;
    // -1 before, and for a sandbox of the game's own.
    int disk_root() const { return disk_root_.get(); }

private:
    void tell(InsideCommand command) const;
    void take_bot(UniqueFd process);
    // The processor time of the bot's first process so far.
    std::uint64_t processor_us() const;

    UniqueFd socket_;
    std::vector<InsideReport> reports_;
    std::optional<int> ended_;
    MonoTime resumed_at_;
    UniqueFd disk_root_;
    // The bot's first process, once the step has sent it, and the clock of
    // its processor time.
    UniqueFd bot_;
    std::optional<clockid_t> bot_clock_;
    // Whether it was last let run directly, and whether it is still alone,
    // so that the step need not hear of its turns.
    bool direct_ = false;
    bool lone_ = false;
    // Whether the step was last told to hold the bot's processes.
    bool step_holds_ = false;
};

} // namespace arena
