// The progress lines of tournaments and comparisons, paced for a terminal or
// for a file.
#include "tournament/progress.hpp"

#include <cmath>

#include "tournament/summary.hpp"
#include "util/format_text.hpp"

namespace arena {

namespace {

double seconds_between(ProgressReport::Clock::time_point from,
                       ProgressReport::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// What the ratings need of a result: the players' places and standing, not
// the answer time of every turn, which would make a long tournament's memory
// grow by kilobytes a game.
GameResult rated_part(const GameResult& result) {
    // Works on a copy, so the outcome's own result stays whole.
    GameResult kept = result;
    for (PlayerResult& player : kept.players) {
        player.answer_us.clear();
        // clear() alone keeps the vector's capacity, and the capacity is the memory to be saved
        // here.
        player.answer_us.shrink_to_fit();
        player.reason.clear();
        player.first_ignored.clear();
    }
    return kept;
}

} // namespace

// Rounds to whole seconds before choosing the form, so 59.6 gives "1m00s" and not "60s". From an
// hour on the seconds are dropped: 3725 gives "1h02m".
std::string duration_text(double seconds) {
    const long long s = std::llround(seconds);
    if (s >= 3600) {
        return format_text("%lldh%02lldm", s / 3600, s / 60 % 60);
    }
    if (s >= 60) {
        return format_text("%lldm%02llds", s / 60, s % 60);
    }
    return format_text("%llds", s);
}

// The heartbeat starts in the body, once the other constructor has set every member the thread
// reads. A live report needs none, as show_if_quiet does nothing for it.
ProgressReport::ProgressReport(std::ostream& out, std::ostream& err, bool live)
    : ProgressReport(out, err, live, Clock::now) {
    if (!live_) {
        beat_ = std::jthread([this](const std::stop_token& stop) { heartbeat(stop); });
    }
}

// Members are initialised in the order the class declares them, so now_ has to be declared before
// started_, and started_ before last_shown_.
ProgressReport::ProgressReport(std::ostream& out, std::ostream& err, bool live, NowFn now)
    : out_(out), err_(err), live_(live), now_(std::move(now)), started_(now_()),
      last_shown_(started_) {}

ProgressReport::~ProgressReport() {
    finish();
}

void ProgressReport::update(ProgressLine line) {
    const std::lock_guard lock(mutex_);
    // A late update would draw the live line again after finish() has cleared it.
    if (finished_) {
        return;
    }
    line_ = std::move(line);
    has_line_ = true;
    const Clock::time_point at = now_();
    // Whole tenths, rounded down: 37 of 120 is 3. A total of zero counts as no progress.
    const int tenths = line_.total > 0 ? line_.done * 10 / line_.total : 0;
    if (live_ || tenths > tenths_shown_ || at - last_shown_ >= kQuietest) {
        // Never lowered, so a total that grows does not make a tenth already passed count as new
        // again.
        tenths_shown_ = std::max(tenths_shown_, tenths);
        show(at);
    }
}

void ProgressReport::note(const std::string& message) {
    const std::lock_guard lock(mutex_);
    // The message would otherwise run on from the live line; the next update draws that line
    // again.
    clear_live();
    err_ << "arena: " << message << "\n" << std::flush;
}

void ProgressReport::tick() {
    const std::lock_guard lock(mutex_);
    show_if_quiet(now_());
}

// The caller holds mutex_, as tick() and heartbeat() do.
void ProgressReport::show_if_quiet(Clock::time_point at) {
    if (!finished_ && !live_ && at - last_shown_ >= kQuietest) {
        show(at);
    }
}

void ProgressReport::finish() {
    {
        // The lock is released before the join below: the heartbeat must take mutex_ again to
        // leave its wait, so joining while holding it would deadlock.
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    // Not joinable when live or already joined, so the destructor may call finish() after a caller
    // has.
    if (beat_.joinable()) {
        beat_.request_stop();
        beat_.join();
    }
    const std::lock_guard lock(mutex_);
    clear_live();
}

std::string ProgressReport::text_of(const ProgressLine& line, Clock::time_point at) const {
    std::string text = line.head;
    // Only games ended in this run set the pace. With 30 of 70 done, 10 of them before, and 60 s
    // gone, it is 60 / 20 * 40 = 120 s: "ETA 2m00s".
    const int paced = line.done - line.done_before;
    const int left = line.total - line.done;
    if (paced > 0 && left > 0) {
        const std::string time_left = duration_text(seconds_between(started_, at) / paced * left);
        text +=
            line.time_left_is_a_bound ? ", at most " + time_left + " left" : ", ETA " + time_left;
    }
    return text + line.tail;
}

void ProgressReport::show(Clock::time_point at) {
    if (live_) {
        out_ << "\r\033[K" << text_of(line_, at) << std::flush;
        shown_live_ = true;
    } else {
        // A file gets the time since the start on every line, so that a
        // line read later says when it was written.
        std::string text = has_line_ ? text_of(line_, at) : "nothing has ended yet";
        const bool quiet_beat = at - last_shown_ >= kQuietest;
        // A skipped repeat leaves last_shown_ alone, so the quiet time still runs from the last
        // line written.
        if (text == last_text_ && !quiet_beat) {
            return;
        }
        out_ << "[" << duration_text(seconds_between(started_, at)) << "] " << text << "\n"
             << std::flush;
        last_text_ = std::move(text);
    }
    last_shown_ = at;
}

void ProgressReport::clear_live() {
    if (shown_live_) {
        out_ << "\r\033[K" << std::flush;
        shown_live_ = false;
    }
}

void ProgressReport::heartbeat(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        // The predicate is always false, so only the timeout or a stop request ends the wait;
        // mutex_ is free meanwhile.
        wake_.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
        if (!stop.stop_requested()) {
            show_if_quiet(now_());
        }
    }
}

void TournamentProgress::update(const GameOutcome& outcome, const RunCounts& counts) {
    if (!outcome.result) {
        report_.note("game " + std::to_string(outcome.game.number) + " failed: " + outcome.failure);
    } else {
        results_.push_back(rated_part(*outcome.result));
    }
    // Fitted again when the results have doubled since the last fit, or
    // every few seconds: often at first, cheaply later.
    constexpr auto kRefit = std::chrono::seconds(2);
    const ProgressReport::Clock::time_point now = report_.now();
    // Without the timer, fits come at 1, 2, 4, 8 results.
    if (now - fitted_ >= kRefit || results_.size() >= 2 * fitted_count_) {
        fitted_ = now;
        fitted_count_ = results_.size();
        leader_ = leader();
    }
    ProgressLine line;
    line.head = "games " + std::to_string(counts.done + counts.failed) + "/" +
                std::to_string(counts.total) + ", " + std::to_string(counts.running) + " running";
    if (counts.failed > 0) {
        line.head += ", " + std::to_string(counts.failed) + " failed";
    }
    line.tail = leader_.empty() ? "" : ", leader " + leader_;
    // Failed games count as ended, so the line can reach its total.
    line.done = counts.done + counts.failed;
    line.total = counts.total;
    line.done_before = counts.skipped;
    report_.update(std::move(line));
}

std::string TournamentProgress::leader() const {
    // Pointers into results_, good only until the next push_back, so they stay within this call.
    std::vector<const GameResult*> all;
    for (const GameResult& result : results_) {
        all.push_back(&result);
    }
    const TournamentSummary summary = summarize(all);
    if (summary.bots.empty()) {
        return "";
    }
    return shown_names(summary).front() + " " + rating_text(summary.bots.front().rating);
}

} // namespace arena
