#pragma once

// The arena's end of the socket to a sandbox's inside step: it tells the
// step when the bot's processes may run and when they are held, and keeps
// what the step reports (sandbox_channel.hpp) until it is asked for.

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

    // Tells the inside step; nothing happens when it is gone.
    void tell(InsideCommand command) const;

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
    UniqueFd socket_;
    std::vector<InsideReport> reports_;
    std::optional<int> ended_;
    MonoTime resumed_at_;
    UniqueFd disk_root_;
};

} // namespace arena
