#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/child.hpp"
#include "result/status.hpp"
#include "util/clock.hpp"

namespace arena {

// Output limits per bot.
inline constexpr std::size_t kTurnOutputLimit = std::size_t{1} << 20;
inline constexpr std::size_t kStderrLimit = std::size_t{1} << 20;
inline constexpr std::size_t kLineLimit = 4096;

// One received line, cut to kLineLimit bytes when it was longer.
struct ReceivedLine {
    std::string text;
    bool cut = false;
};

// One line of a bot's standard error, with the number of the last block the
// bot had been sent when the line was complete (0 for the settings).
struct StderrLine {
    int turn;
    std::string text;
    bool operator==(const StderrLine&) const = default;
};

// Splits standard error into lines as it arrives, in pieces of any size. A
// line longer than kLineLimit bytes keeps its first kLineLimit bytes, cut
// before a character that is split, and ends in " [cut]".
class StderrLines {
public:
    void add(std::string_view bytes, int turn);
    // Keeps a last line that has no newline (the bot has ended, or nothing
    // more of it is kept).
    void end(int turn);
    const std::vector<StderrLine>& lines() const { return lines_; }

private:
    void complete(int turn);

    std::vector<StderrLine> lines_;
    // The line so far, kept up to one byte past the limit, so that a cut can
    // tell whether it falls inside a character.
    std::string partial_;
    bool over_ = false;
};

// The arena's side of one bot: its process, what is still to be written to it,
// the answer being read this turn, its standard error kept in a file and a
// transcript of everything exchanged. It never blocks: the exchange drives it
// from poll events.
class BotLink {
public:
    // Starts the bot in folder, which must exist.
    BotLink(const std::vector<std::string>& command, const std::filesystem::path& folder);
    ~BotLink();
    BotLink(const BotLink&) = delete;
    BotLink& operator=(const BotLink&) = delete;

    // Sends a block and starts waiting for "go" until the deadline (kNoDeadline
    // for none). turn is only used in messages.
    void begin_turn(int turn, const std::string& block, Micros deadline);
    // Sends a block that needs no answer.
    void send_only(const std::string& block);

    bool in_game() const { return status_ == BotStatus::ok; }
    bool waiting() const { return waiting_; }
    bool has_output_pending() const { return !pending_.empty(); }
    Micros deadline() const { return deadline_; }

    // What the exchange polls, and how it reports back.
    int stdin_fd() const;
    int stdout_fd() const;
    int stderr_fd() const;
    void on_writable();
    void on_readable();
    void on_stderr_readable();
    // The process ended; what it wrote before is read first.
    void on_exit();
    int exit_fd() const { return waiting_ ? child_.exit_fd() : -1; }
    void on_deadline(Micros now);

    // The answer of the last turn: its lines before "go" and the time from the
    // end of sending to "go"; nothing when the bot did not answer.
    const std::vector<ReceivedLine>& answer() const { return answer_; }
    std::optional<Micros> answer_time() const { return answer_time_; }

    // The bot's standard error as lines, from the bytes stderr.txt keeps.
    const std::vector<StderrLine>& stderr_lines() const { return stderr_lines_.lines(); }

    BotStatus status() const { return status_; }
    const std::string& reason() const { return reason_; }
    // Takes the bot out of the game (for example when it has nothing left).
    void set_eliminated() { status_ = BotStatus::eliminated; }

    ChildProcess& process() { return child_; }
    // After the end block: reads output without waiting for an answer.
    void drain_after_end();
    // Drains what is left of standard error and moves the logs into place.
    void finish_logs();

private:
    void fail(BotStatus status, const std::string& reason);
    void take_output(const char* data, std::size_t size);
    void end_of_output();
    void keep_stderr(const char* data, std::size_t size);
    void note(char direction, std::string_view line);

    ChildProcess child_;
    std::filesystem::path folder_;
    std::ofstream transcript_;
    std::ofstream stderr_file_;
    std::size_t stderr_kept_ = 0;
    bool stderr_cut_ = false;
    StderrLines stderr_lines_;

    BotStatus status_ = BotStatus::ok;
    std::string reason_;
    int turn_ = 0;
    bool waiting_ = false;
    Micros deadline_ = kNoDeadline;
    Micros turn_started_ = 0;
    Micros sent_at_ = 0;

    std::string pending_;
    std::size_t pending_offset_ = 0;
    // Bytes read after a "go", kept for the next turn.
    std::string carry_;
    std::string line_;
    bool line_cut_ = false;
    std::size_t turn_bytes_ = 0;
    std::vector<ReceivedLine> answer_;
    std::optional<Micros> answer_time_;
};

// Drives every waiting link until each has answered or left: writes pending
// input, reads output and standard error, and enforces the deadlines.
void exchange(const std::vector<BotLink*>& links);

} // namespace arena

namespace arena {

// Ends the game for the given bots: sends what is still pending, closes their
// input, reads what they still write, and gives them up to grace to exit
// before their groups are ended.
void finish_bots(const std::vector<BotLink*>& links, Micros grace);

} // namespace arena
