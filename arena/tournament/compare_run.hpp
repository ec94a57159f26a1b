// Playing a comparison: its games, jobs at a time, until its stopping rule
// says so, with its progress shown as it goes.
#pragma once

#include <string>
#include <vector>

#include "tournament/collect.hpp"
#include "tournament/compare.hpp"
#include "tournament/progress.hpp"
#include "tournament/runner.hpp"

namespace arena {

struct CompareRun {
    CompareStanding standing;
    CompareStop stop = CompareStop::going;
    // compare.json, as written into the comparison's folder.
    std::string json;
    // The games in which a bot left, in the order they ended.
    std::vector<FoundResult> departures;
    // The answers that came close to their time limit, the first few games
    // named (CloseAnswers), for the loaded machine's warning.
    std::vector<std::string> close_answers;
};

// Plays the pairs of the plan in order until the rule stops the comparison,
// ends the games still running then, and writes compare.json. A game that
// gives no result is noted on the progress's err with its reason. Throws a
// system Error when compare.json cannot be written. settings are the games'
// own, which tell how close an answer came to its limit.
CompareRun run_compare(const ComparePlan& compare, const SprtSettings& sprt,
                       const Settings& settings, const RunOptions& options,
                       ProgressReport& progress);

} // namespace arena
