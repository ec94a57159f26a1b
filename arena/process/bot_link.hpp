#pragma once

// The arena's side of a running bot: the link that writes its input, reads
// its answers and standard error within their limits and deadlines, and ends
// it; and the exchange that drives every link of a game at once.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/bot_cgroup.hpp"
#include "process/child.hpp"
#include "result/status.hpp"
#include "result/stderr_line.hpp"
#include "util/clock.hpp"
#include "util/files.hpp"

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

// The streams of a bot that the arena watches: the bot's input, output and
// standard error, the descriptor that tells that its process has ended, and
// for a confined bot the socket on which its inside step reports.
enum class Stream { input, output, errors, exit, control };
inline constexpr Stream kStreams[] = {Stream::input, Stream::output, Stream::errors, Stream::exit,
                                      Stream::control};

struct LinkOptions {
    // The bot runs in a sandbox (its command starts with the sandbox), whose
    // inside step holds its processes between its turns, reports their
    // processor time and ends them past memory_limit_mib.
    bool confined = false;
    int memory_limit_mib = 0;
    // The bot's working folder; empty, the folder of its logs.
    std::filesystem::path workdir;
    // The cores the bot keeps to; empty for any.
    CoreList cores;
    // A cgroup of its own (bot_cgroup.hpp), made for it in folder: the
    // kernel then holds it to its memory and processes.
    struct Cgroup {
        std::filesystem::path folder;
        std::string name;
        std::uint64_t memory_bytes = 0;
        int processes = 0;
    };
    std::optional<Cgroup> cgroup;
    // Descriptors its command inherits (SpawnOptions::extra_descriptors).
    std::vector<int> extra_descriptors;
    // What is kept of the transcript, in bytes.
    std::size_t log_limit = std::size_t{4} << 20;
};

// The arena's side of one bot: its process, what is still to be written to it,
// the answer being read this turn, its standard error kept in a file and a
// transcript of everything exchanged. It never blocks: the exchange drives it
// from poll events and deadlines, and ending it sends a signal without
// waiting for anything.
class BotLink {
public:
    // Starts the bot, with its logs in folder, which must exist, as its
    // working folder must.
    BotLink(const std::vector<std::string>& command, const std::filesystem::path& folder,
            const LinkOptions& options);
    BotLink(const std::vector<std::string>& command, const std::filesystem::path& folder)
        : BotLink(command, folder, LinkOptions{}) {}
    BotLink(const BotLink&) = delete;
    BotLink& operator=(const BotLink&) = delete;

    // Sends a block and starts waiting for "go" for the time limit from now
    // (none: for as long as it takes). Of the lines before "go", the first
    // answer_lines are kept for the answer and the rest only counted
    // (lines_not_kept), so that what a turn's orders cost the arena is
    // bounded by what the turn can use.
    void begin_turn(int turn, const std::string& block, std::optional<Micros> limit,
                    std::size_t answer_lines = kAnyNumberOfLines);
    static constexpr std::size_t kAnyNumberOfLines = static_cast<std::size_t>(-1);
    // Sends a block that needs no answer.
    void send_only(const std::string& block);
    // Sends the end block; from then on the bot's output is only recorded, and
    // its input is closed once the block is written.
    void send_end(const std::string& block);

    bool in_game() const { return status_ == BotStatus::ok; }
    bool waiting() const { return phase_ == Phase::waiting; }
    // Out of the game with its status final: its process was seen ending, or
    // it was ended, or its time to end is over.
    bool settled() const { return phase_ == Phase::settled; }
    // The turn in which it left the game.
    int left_turn() const { return left_turn_; }

    // What the exchange polls (-1 for a stream not watched now), and how it
    // reports back.
    int fd(Stream stream) const;
    void on_ready(Stream stream);
    // The next moment at which the link needs attention without an event.
    MonoTime next_deadline() const;
    void on_time(MonoTime now);

    // The answer of the last turn: its lines before "go" and the time from the
    // end of sending to "go"; nothing when the bot did not answer.
    const std::vector<ReceivedLine>& answer() const { return answer_; }
    // The lines of the last turn past those kept for its answer.
    std::size_t lines_not_kept() const { return lines_not_kept_; }
    std::optional<Micros> answer_time() const { return answer_time_; }

    // Per turn from 0, the processor time its processes had from the turn's
    // input to their hold after its "go"; empty for a bot not confined.
    const std::vector<std::optional<Micros>>& cpu_times() const { return cpu_times_; }
    // The bot's working folder on its disk when it runs in a kept sandbox;
    // -1 for one of its game's own.
    int kept_folder();

    // The bot's standard error as lines, from the bytes stderr.txt keeps.
    const std::vector<StderrLine>& stderr_lines() const { return stderr_lines_.lines(); }

    BotStatus status() const { return status_; }
    const std::string& reason() const { return reason_; }
    // Takes the bot out of the game (for example when it has nothing left).
    void set_eliminated() { status_ = BotStatus::eliminated; }

    // After the end: whether the bot has done all it will do.
    bool finished();
    // Settles a bot still on its way out and ends its process group.
    void stop();
    // After the end: takes in what the inside step reported last, the hold
    // after the bot's last "go" among it, before the bot's times are read.
    void read_last_reports();
    // Reads what is left of standard error and puts the logs in place; throws
    // Error when one cannot be written.
    void finish_logs();

private:
    // Sends the block, then lets the bot's processes run.
    void send_and_resume(const std::string& block);
    // Where the link is in its life; the diagram is at the top of
    // bot_link.cpp.
    enum class Phase {
        // In the game between turns: its output waits in the pipe.
        idle,
        // Sent a block, reading its answer until "go" or the deadline.
        waiting,
        // Its output ended while it was waiting: its exit, or the lack of
        // one within a grace, tells whether it exited or crashed.
        leaving,
        // Sent the end block: its output goes to the transcript only.
        ending,
        // Out of the game with its final status; its process is being ended.
        settled,
    };
    static std::optional<BotCgroup> made_cgroup(const LinkOptions& options);
    SpawnOptions spawn_options(const std::vector<std::string>& command,
                               const std::filesystem::path& folder,
                               const LinkOptions& options) const;
    static bool may_change(Phase from, Phase to);
    void change_phase(Phase next);
    bool reads_output() const { return phase_ == Phase::waiting || phase_ == Phase::ending; }

    void write_input();
    // Each reads at most budget bytes.
    void read_output(std::size_t budget);
    void read_errors(std::size_t budget);
    void on_exit();
    // Reads the inside step's reports, and uses those read so far.
    void on_reports();
    void use_reports();
    void take_output(std::string_view bytes);
    // The line gathered so far, or one whole line as it was read.
    void take_line();
    void take_line(std::string_view line, bool cut);
    void output_ended();
    void keep_stderr(std::string_view bytes);
    void fail(BotStatus status, const std::string& reason);
    void settle(BotStatus status, const std::string& reason);
    void settle_from_exit();

    std::filesystem::path folder_;
    CappedLog transcript_;
    AtomicFile stderr_file_;
    std::size_t stderr_kept_ = 0;
    bool stderr_cut_ = false;
    StderrLines stderr_lines_;

    BotStatus status_ = BotStatus::ok;
    std::string reason_;
    int turn_ = 0;
    int left_turn_ = 0;
    Phase phase_ = Phase::idle;
    MonoTime deadline_ = kNoDeadline;
    // The time limit of this turn, which a timeout names.
    Micros limit_{0};
    MonoTime exit_deadline_ = kNoDeadline;
    MonoTime sent_at_;

    std::string pending_;
    std::size_t pending_offset_ = 0;
    // Bytes read after a "go", kept for the next turn.
    std::string carry_;
    std::string line_;
    bool line_cut_ = false;
    std::size_t turn_bytes_ = 0;
    std::vector<ReceivedLine> answer_;
    std::optional<Micros> answer_time_;
    std::size_t answer_lines_ = kAnyNumberOfLines;
    std::size_t lines_not_kept_ = 0;

    int memory_limit_mib_ = 0;
    // The turns whose hold the inside step has yet to report, oldest first.
    std::deque<int> held_turns_;
    std::uint64_t cpu_reported_us_ = 0;
    std::vector<std::optional<Micros>> cpu_times_;

    // Made before the process, which joins it, and ended after it.
    std::optional<BotCgroup> cgroup_;
    ChildProcess child_;
};

// Drives every link until none waits for an answer: writes pending input,
// reads output and standard error, notices ended processes and enforces the
// deadlines. Links on their way out are served too, but never waited for.
void exchange(const std::vector<BotLink*>& links);

// Ends the game for the given bots, which were sent the end block or have
// left: writes what is pending, reads what they still write, gives them up to
// grace to end by themselves, and then ends their process groups.
void finish_bots(const std::vector<BotLink*>& links, Micros grace);

} // namespace arena
