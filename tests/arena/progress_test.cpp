// The progress lines of long runs, driven by a clock of the test's own: when a
// file gets a line, what the line says, and a terminal's line rewritten in
// place.
#include <gtest/gtest.h>
#include <sstream>

#include "tournament/progress.hpp"

namespace arena::test {
namespace {

using std::chrono::seconds;

// A report to string streams, on a clock that moves only when told.
struct Reported {
    explicit Reported(bool live)
        : report(out, err, live, [this] { return ProgressReport::Clock::time_point() + now; }) {}

    std::ostringstream out;
    std::ostringstream err;
    ProgressReport::Clock::duration now{};
    ProgressReport report;

    // What out got since the last call.
    std::string taken() {
        std::string text = out.str();
        out.str("");
        return text;
    }
};

ProgressLine games(int done, int total, int before = 0) {
    return {"games " + std::to_string(done) + "/" + std::to_string(total), ", leader x", done,
            total, before};
}

TEST(ArenaProgress, AFileGetsALineAtEveryTenthAndAfterTenQuietSeconds) {
    Reported run(false);
    const struct {
        int at;
        int done;
        std::string line;
    } steps[] = {
        // Nothing passed a tenth, and nothing for 10 s yet.
        {1, 1, ""},
        {2, 9, ""},
        // The first tenth: 3 s for 10 games, 90 to go.
        {3, 10, "[3s] games 10/100, ETA 27s, leader x\n"},
        {5, 15, ""},
        // Ten seconds since the last line, though no tenth was passed.
        {13, 16, "[13s] games 16/100, ETA 1m08s, leader x\n"},
        // Several tenths at once give one line.
        {14, 45, "[14s] games 45/100, ETA 17s, leader x\n"},
        {15, 100, "[15s] games 100/100, leader x\n"},
    };
    for (const auto& step : steps) {
        run.now = seconds(step.at);
        run.report.update(games(step.done, 100));
        EXPECT_EQ(run.taken(), step.line) << "at " << step.at << " s";
    }
}

TEST(ArenaProgress, AQuietFileIsToldTheRunGoesOnUntilItEnds) {
    Reported run(false);
    run.now = seconds(9);
    run.report.tick();
    EXPECT_EQ(run.taken(), "");
    run.now = seconds(10);
    run.report.tick();
    EXPECT_EQ(run.taken(), "[10s] nothing has ended yet\n");
    // Games found done before the run say nothing of its pace: 40 s for the
    // 10 played, 40 to go.
    run.now = seconds(40);
    run.report.update(games(60, 100, 50));
    EXPECT_EQ(run.taken(), "[40s] games 60/100, ETA 2m40s, leader x\n");
    run.now = seconds(49);
    run.report.tick();
    EXPECT_EQ(run.taken(), "");
    // The same line, its time left brought up to date.
    run.now = seconds(50);
    run.report.tick();
    EXPECT_EQ(run.taken(), "[50s] games 60/100, ETA 3m20s, leader x\n");
    run.report.finish();
    run.now = seconds(100);
    run.report.tick();
    run.report.update(games(70, 100));
    EXPECT_EQ(run.taken(), "") << "nothing after the end";
}

TEST(ArenaProgress, ATerminalLineIsRewrittenAndClearedForNotes) {
    Reported run(true);
    run.now = seconds(1);
    ProgressLine line = games(1, 4);
    line.time_left_is_a_bound = true;
    run.report.update(line);
    EXPECT_EQ(run.taken(), "\r\033[Kgames 1/4, at most 3s left, leader x");
    run.report.note("game 2 failed: its arena ended");
    EXPECT_EQ(run.taken(), "\r\033[K");
    EXPECT_EQ(run.err.str(), "arena: game 2 failed: its arena ended\n");
    run.now = seconds(30);
    run.report.tick();
    EXPECT_EQ(run.taken(), "") << "a terminal's line changes with the games only";
    run.report.update(games(2, 4));
    run.report.finish();
    EXPECT_EQ(run.taken(), "\r\033[Kgames 2/4, ETA 30s, leader x\r\033[K");
}

TEST(ArenaProgress, ATournamentNamesItsLeaderAndItsFailedGames) {
    std::ostringstream out;
    std::ostringstream err;
    TournamentProgress progress(out, err, false,
                                [] { return ProgressReport::Clock::time_point(); });
    GameOutcome won;
    won.game.number = 1;
    won.result = GameResult();
    for (const char* bot : {"a", "b"}) {
        PlayerResult player;
        player.bot = player.name = bot;
        player.rank = player.score = bot[0] == 'a' ? 1 : 2;
        won.result->players.push_back(player);
    }
    GameOutcome failed;
    failed.game.number = 2;
    failed.failure = "its arena ended (exit status 1)";
    progress.update(won, {.done = 1, .running = 3, .total = 4, .played = 1});
    progress.update(failed, {.done = 1, .failed = 1, .running = 2, .total = 4, .played = 2});
    progress.finish();
    // One game rates its winner +95 ± 278; the clock stands, so no time passes.
    EXPECT_EQ(out.str(), "[0s] games 1/4, 3 running, ETA 0s, leader a +95 \u00b1 278\n"
                         "[0s] games 2/4, 2 running, 1 failed, ETA 0s, leader a +95 \u00b1 278\n");
    EXPECT_EQ(err.str(), "arena: game 2 failed: its arena ended (exit status 1)\n");
}

} // namespace
} // namespace arena::test
