// The league's ratings refitted on a thread of their own; see refit.hpp.

#include "league/refit.hpp"

#include <algorithm>

namespace arena {

namespace {

// Fits follow each other no closer than this, and than kGapPerCost times what
// the last fit took.
constexpr std::chrono::milliseconds kShortestGap{250};
// A fit that took 20 ms is followed by a gap of 1 s; one of 2 ms would give 100 ms, so the
// shortest gap applies.
constexpr int kGapPerCost = 50;

} // namespace

// The thread uses the members and must have ended before they go; destroying a joinable
// std::thread would also end the program.
Refitter::~Refitter() {
    stop();
}

void Refitter::add(const std::vector<RecordedGame>& games) {
    if (games.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        pending_.insert(pending_.end(), games.begin(), games.end());
    }
    wake_.notify_all();
}

void Refitter::start() {
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { loop(); });
    }
}

void Refitter::stop() {
    {
        // Set under the lock, so the loop cannot miss it between its test and its wait. It stays
        // set: a thread started after stop ends at its first wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Refitter::take_pending() {
    std::vector<RecordedGame> games;
    {
        // Only the swap happens under the lock, so add does not wait while the games are worked
        // into the fitter.
        std::lock_guard lock(mutex_);
        games.swap(pending_);
    }
    for (const RecordedGame& game : games) {
        RankedGame ranked;
        std::vector<std::int64_t> seen;
        for (const RecordedGame::Seat& seat : game.seats) {
            auto found = player_.find(seat.bot);
            if (found == player_.end()) {
                // The map's size before the insertion is the new bot's index: 0, 1, 2 and so on.
                // add_players must follow each time, so that the fitter has a player for that
                // index.
                found = player_.emplace(seat.bot, player_.size()).first;
                fitter_.add_players(1);
            }
            ranked.push_back({static_cast<int>(found->second), seat.rank});
            // A bot on two seats is ranked twice but has one more game.
            if (std::find(seen.begin(), seen.end(), seat.bot) == seen.end()) {
                seen.push_back(seat.bot);
                ++games_[seat.bot];
            }
        }
        fitter_.add_game(std::move(ranked));
        sequence_ = std::max(sequence_, game.sequence);
    }
}

LeagueFit Refitter::fit_now() {
    // Always taken before mutex_, which is held only briefly inside, so add and latest go on
    // during a fit.
    std::lock_guard fitting(fit_mutex_);
    take_pending();
    const auto started = std::chrono::steady_clock::now();
    // Each fit gets a view of its own, so whoever still holds an older one reads it undisturbed.
    auto view = std::make_shared<FitView>();
    view->player = player_;
    view->games = games_;
    view->fit = fitter_.fit();
    LeagueFit fit;
    fit.view = std::move(view);
    fit.sequence = sequence_;
    fit.took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    std::lock_guard lock(mutex_);
    latest_ = fit;
    return fit;
}

LeagueFit Refitter::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

void Refitter::loop() {
    // Set back by a gap so that the first fit need not wait one out.
    auto last_end = std::chrono::steady_clock::now() - kShortestGap;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_) {
                return;
            }
            const auto gap = std::max<std::chrono::steady_clock::duration>(
                kShortestGap, latest_.took * kGapPerCost);
            // Only stopping ends this wait early. Games added meanwhile wake it, find the
            // condition false and stay pending, so one fit takes them all. The lock is free during
            // the wait and given up before fit_now, which takes it again.
            if (wake_.wait_until(lock, last_end + gap, [this] { return stopping_; })) {
                return;
            }
        }
        fit_now();
        last_end = std::chrono::steady_clock::now();
    }
}

} // namespace arena
