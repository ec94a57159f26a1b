// How a long run (a tournament, a comparison) shows that it is moving: on a
// terminal one line rewritten in place after every game; into a file or a
// pipe, plain lines at every tenth of the work and at least every 10 seconds,
// so that a log kept of the run shows where it stood and when.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "result/result.hpp"
#include "tournament/runner.hpp"

namespace arena {

// A duration for people: "42s", "3m07s", "2h05m".
std::string duration_text(double seconds);

// What the progress line says at a moment.
struct ProgressLine {
    // The line up to the time left: "games 12/40, 4 running".
    std::string head;
    // After the time left: ", leader vorlith +74 ± 145".
    std::string tail;
    // Units of work (games) done of the total; those found done before the
    // run began tell nothing of its pace.
    int done = 0;
    int total = 0;
    int done_before = 0;
    // The time left is at most what is shown (a comparison may stop early).
    bool time_left_is_a_bound = false;
};

class ProgressReport {
public:
    using Clock = std::chrono::steady_clock;
    using NowFn = std::function<Clock::time_point()>;
    // The longest a file goes without a line while the run lasts.
    static constexpr Clock::duration kQuietest = std::chrono::seconds(10);

    // Lines go to out and notes to err. Not live, a thread of its own looks
    // every second whether a line is due.
    ProgressReport(std::ostream& out, std::ostream& err, bool live);
    // With a clock of the caller's and no thread: the caller calls tick().
    ProgressReport(std::ostream& out, std::ostream& err, bool live, NowFn now);
    ~ProgressReport();
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    // The run moved on. Live, the line is shown at once; otherwise when the
    // work passed a tenth, or kQuietest passed since the last line.
    void update(ProgressLine line);
    // A line of its own on err (a failed game, say), the live line cleared
    // first.
    void note(const std::string& message);
    // Not live: the newest line again, its time left brought up to date, when
    // kQuietest has passed without a line.
    void tick();
    // The run is over: no more lines, and a live line is cleared, so that what
    // follows starts at the beginning of a line.
    void finish();

    Clock::time_point now() const { return now_(); }

private:
    std::string text_of(const ProgressLine& line, Clock::time_point at) const;
    void show(Clock::time_point at);
    void show_if_quiet(Clock::time_point at);
    void clear_live();
    void heartbeat(const std::stop_token& stop);

    std::ostream& out_;
    std::ostream& err_;
    bool live_;
    NowFn now_;
    Clock::time_point started_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    ProgressLine line_;
    bool has_line_ = false;
    bool finished_ = false;
    bool shown_live_ = false;
    Clock::time_point last_shown_;
    int tenths_shown_ = 0;
    // What the last line said, so that a file never gets the same line
    // twice in a row when two games end within one tenth.
    std::string last_text_;
    // Last, so that it stops before the members it uses go.
    std::jthread beat_;
};

// The progress of a tournament: games done of all, running, failed, the time
// left at the pace so far, and the best-rated bot of the results so far.
class TournamentProgress {
public:
    TournamentProgress(std::ostream& out, std::ostream& err, bool live) : report_(out, err, live) {}
    TournamentProgress(std::ostream& out, std::ostream& err, bool live, ProgressReport::NowFn now)
        : report_(out, err, live, std::move(now)) {}

    // A game ended: a failure is noted with its reason.
    void update(const GameOutcome& outcome, const RunCounts& counts);
    void finish() { report_.finish(); }

private:
    std::string leader() const;

    ProgressReport report_;
    // What the ratings need of each result so far.
    std::vector<GameResult> results_;
    ProgressReport::Clock::time_point fitted_{};
    std::size_t fitted_count_ = 0;
    std::string leader_;
};

} // namespace arena
