#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "result/result.hpp"
#include "tournament/plan.hpp"

namespace arena {

struct FoundResult {
    // Canonical: symbolic links resolved, absolute.
    std::filesystem::path file;
    GameResult result;
};

// What a search of folders found.
struct Findings {
    // Every readable result.json, each file once, in the order of their paths.
    std::vector<FoundResult> results;
    // One line per file that is not a result ("FILE: what is wrong") and per
    // folder that could not be searched.
    std::vector<std::string> problems;
    // The files of those problems, canonical.
    std::vector<std::filesystem::path> damaged;
    // Folders that keep a plan (plan.json), canonical, and their plans.
    std::vector<std::filesystem::path> plan_folders;
    std::vector<TournamentPlan> plans;
};

// The game folders and tournament folders below some folders, found where
// the arena makes them: a folder given or met is a game's (match/layout.hpp),
// or a tournament's (it holds plan.json), whose games are its folders
// game-<n>, or else a folder of such folders, searched in turn. Nothing
// inside a game folder is searched, as its bots write there, and no symbolic
// link is followed below the folders given. A folder given that lies inside
// a game folder is a problem, not searched. Each folder is named once,
// canonical, in the order of their paths.
struct GameFolders {
    std::vector<std::filesystem::path> games;
    std::vector<std::filesystem::path> tournaments;
    std::vector<std::string> problems;
};
GameFolders find_game_folders(const std::vector<std::filesystem::path>& folders);

// Reads the result.json of every game and the plan.json of every tournament
// that find_game_folders finds, never through a symbolic link: a file is
// read once however the folders name it (relative or absolute, through a
// symbolic link or not, or given twice).
Findings find_results(const std::vector<std::filesystem::path>& folders);

enum class PlannedState { done, failed, missing };

struct AccountedGame {
    int number = 0;
    // The line of the printed plan that plays it.
    int line = 0;
    PlannedState state = PlannedState::missing;
    // Why a failed game is not done.
    std::string reason;
    // The result of a done game, in the findings.
    const FoundResult* found = nullptr;
};

// Every game of a plan and where it stands.
struct PlanAccount {
    TournamentPlan plan;
    // Where the games are looked for: the folder the plan was found in.
    std::filesystem::path folder;
    std::vector<AccountedGame> games;
    // Results of the plan's games found a second time elsewhere, counted once.
    std::vector<std::string> notes;

    int count(PlannedState state) const;
    // The lines that play the failed and missing games, each once, in order.
    std::vector<int> lines_to_play() const;
};

// Accounts for every game of the plan: done when a result of this tournament
// with its number matches the plan, failed when its folder under folder holds
// no such result, missing when there is no folder. lines gives the line of
// each game (game n at lines[n − 1]); empty, the plan's chunk decides.
PlanAccount account_for(const TournamentPlan& plan, const std::filesystem::path& folder,
                        const std::vector<int>& lines, const Findings& findings);

} // namespace arena
