#pragma once

// The league's ratings, fitted again as results come in, on a thread of its
// own so that no game waits for a fit. Each fit starts from the one before
// (see RatingFitter); fits follow each other no closer than fifty times what
// the last one took, so that fitting costs a small share of one core however
// large the league grows, and the choice of games reads the latest fit.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "league/matchmaking.hpp"
#include "league/store.hpp"

namespace arena {

struct LeagueFit {
    std::shared_ptr<const FitView> view;
    // The last record the fit includes; records are numbered from 1, so this
    // is also the number of games fitted.
    std::int64_t sequence = 0;
    std::chrono::microseconds took{0};
};

class Refitter {
public:
    Refitter() = default;
    ~Refitter();
    Refitter(const Refitter&) = delete;
    Refitter& operator=(const Refitter&) = delete;

    // Games in the order of their records.
    void add(const std::vector<RecordedGame>& games);
    // Fits on a thread of its own from now on.
    void start();
    void stop();
    // Fits every game added so far, on the calling thread.
    LeagueFit fit_now();
    LeagueFit latest() const;

private:
    void loop();
    // Takes the games waiting into the fitter; the fit's lock is held.
    void take_pending();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<RecordedGame> pending_;
    bool stopping_ = false;
    LeagueFit latest_;

    // Held while fitting; the fitter and the bots' players are its own.
    std::mutex fit_mutex_;
    RatingFitter fitter_;
    std::map<std::int64_t, std::size_t> player_;
    std::map<std::int64_t, int> games_;
    std::int64_t sequence_ = 0;

    std::thread thread_;
};

} // namespace arena
