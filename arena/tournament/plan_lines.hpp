#pragma once

// A tournament's plan as shell commands, one per chunk of games, for a batch
// system to run anywhere the same paths exist, and the reading back of a file
// of such lines to account for the games each one plays.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "match/keep.hpp"
#include "tournament/collect.hpp"
#include "tournament/plan.hpp"

namespace arena {

struct PlanLineOptions {
    // The arena executable that plays the games.
    std::filesystem::path arena;
    // Games each line plays at once.
    int jobs = 1;
    Keep keep = Keep::all;
};

// One line per plan.chunk games: the tournament command with absolute paths,
// every setting spelled out, and --only naming its games.
std::vector<std::string> plan_lines(const TournamentPlan& plan, const PlanLineOptions& options);

// What one line asks for, read by the tournament command's own options.
struct PlanLine {
    std::optional<std::string> folder;
    std::optional<std::string> only;
    // Lays out the line's plan; called once for all the lines of one
    // tournament, as it reads the maps.
    std::function<TournamentPlan()> plan;
};

// Reads the words of a line after "ARENA tournament"; throws an Error for
// words the tournament command refuses.
using ReadPlanLine = std::function<PlanLine(const std::vector<std::string>& words)>;

// The plans of a file of plan lines, each with the line that plays each of
// its games. Lines of one tournament differ only in --only, so each distinct
// rest is laid out once. The plan its folder keeps serves where it plays the
// same games (it has the id of a tournament that grew since) and where the
// line's maps cannot be read; the lines account for as many games as they
// name. Lines of one tournament in one folder make one plan. Blank lines and lines starting with
// '#' are passed over; a line that is not a tournament's adds "FILE:LINE: what is wrong" to
// problems. Throws a system Error when the file cannot be read.
std::vector<PlanSource> read_plan_lines(const std::filesystem::path& file,
                                        const ReadPlanLine& read_line,
                                        std::vector<std::string>& problems);

// Collects the games under the paths, every plan and game found below them:
// each path a tournament or game folder, a tree of them, a result.json or a
// file of plan lines. The problems of the plan lines come first.
Collection collect_paths(const std::vector<std::string>& paths, const ReadPlanLine& read_line);

} // namespace arena
