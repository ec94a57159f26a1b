#pragma once

// The arena's end of the socket to a sandbox's inside step: it tells the
// step when the bot's processes may run and when they are held, and keeps
// what the step reports (sandbox_channel.hpp) until it is asked for.

#include <optional>
#include <string>
#include <vector>

#include "process/bot_process.hpp"
#include "process/sandbox_channel.hpp"
#include "util/clock.hpp"
#include "util/unique_fd.hpp"

namespace arena {

class SandboxControl {
public:
    SandboxControl() = default;
    // The socket, and the bot's input pipe as pipe_identity gave it.
    SandboxControl(UniqueFd socket, std::string input)
        : socket_(std::move(socket)), input_(std::move(input)) {}

    // -1 when the bot is not confined, or its inside step is gone.
    int fd() const { return socket_.get(); }
    bool valid() const { return socket_.valid(); }

    // Lets the bot's processes run, or holds them: the bot's first process
    // directly where the step sent its process descriptor before the first
    // hold, and the rest through the step, as the reports read so far tell
    // (read them just before a hold). Nothing happens when the step is gone.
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
    // The bot's working folder on its disk in a kept sandbox, once its
    // keeper sent it; -1 before, and for a sandbox of the game's own.
    int kept_folder() const { return kept_folder_.get(); }

private:
    void tell(InsideCommand command) const;

    UniqueFd socket_;
    std::vector<InsideReport> reports_;
    std::optional<int> ended_;
    MonoTime resumed_at_;
    std::string input_;
    UniqueFd kept_folder_;
    // The bot's first process, where the step sent it before the first
    // hold; the arena then holds it itself throughout, and the step only
    // its other processes.
    std::optional<BotProcess> bot_;
    bool held_once_ = false;
    // Whether it is still alone, so that the step need not hear of its
    // turns, and whether it catches no signal, so that it may be left to
    // wait for its input.
    bool lone_ = false;
    bool quiet_ = true;
    // Whether the step was last told to hold the bot's other processes,
    // and whether the bot is held, alone, without the step.
    bool step_holds_ = false;
    bool held_alone_ = false;
};

} // namespace arena
