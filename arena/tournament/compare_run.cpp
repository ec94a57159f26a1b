// A comparison played through the tournament runner and its stopping rule.
#include "tournament/compare_run.hpp"

#include <algorithm>
#include <filesystem>

#include "result/timing.hpp"
#include "tournament/compare_report.hpp"
#include "util/files.hpp"

namespace arena {

namespace {

// Each pair adds its odd game and then its even one, so game n stands at index n − 1.
std::vector<PlannedGame> games_of(const ComparePlan& compare) {
    std::vector<PlannedGame> games;
    for (int pair = 1; pair <= compare.pairs(); ++pair) {
        auto [first, second] = pair_games(compare, pair);
        games.push_back(std::move(first));
        games.push_back(std::move(second));
    }
    return games;
}

ProgressLine progress_line(const StoppingRule& rule, const RunCounts& counts) {
    ProgressLine line;
    line.head = standing_line(rule.standing(), rule.bounds());
    // Failed games count as done here, since they will not be waited for; skipped ones are counted
    // apart in done_before.
    line.done = counts.done + counts.failed;
    line.total = counts.total;
    line.done_before = counts.skipped;
    // The total is every planned game, but the rule may stop well before, so the time left can
    // only be an upper limit.
    line.time_left_is_a_bound = true;
    return line;
}

} // namespace

CompareRun run_compare(const ComparePlan& compare, const SprtSettings& sprt,
                       const Settings& settings, const RunOptions& options,
                       ProgressReport& progress) {
    std::filesystem::create_directories(compare.plan.folder);
    StoppingRule rule(compare, sprt);
    std::vector<FoundResult> departures;
    CloseAnswers close;
    run_games(
        compare.plan, games_of(compare), options,
        [&](const GameOutcome& outcome, const RunCounts& counts) {
            if (!outcome.result) {
                progress.note("game " + std::to_string(outcome.game.number) +
                              " failed; its pair is left out: " + outcome.failure);
            } else {
                close.add("game " + std::to_string(outcome.game.number), *outcome.result, settings);
                if (any_bot_left(*outcome.result)) {
                    departures.push_back({outcome.game.folder / "result.json", *outcome.result});
                }
            }
            // Failed games go to the rule too: without them their pair would wait forever and hold
            // back every later pair. The call precedes the progress line so that the line shows
            // this game's effect.
            const bool going = rule.take(outcome.game.number, outcome.result);
            progress.update(progress_line(rule, counts));
            return going;
        });
    progress.finish();
    // Games end in any order; the zero-padded folder names make the order of paths the order of
    // the game numbers.
    std::sort(departures.begin(), departures.end(),
              [](const FoundResult& a, const FoundResult& b) { return a.file < b.file; });
    CompareRun run{rule.standing(), rule.stop(), compare_json(compare, rule), std::move(departures),
                   close.lines()};
    write_file_atomically(compare.plan.folder / "compare.json", run.json);
    return run;
}

} // namespace arena
