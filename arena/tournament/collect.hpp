#pragma once

// The results of many games gathered from folders: each game once, the
// games of a plan accounted for, and the tournaments they belong to.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "result/result.hpp"
#include "tournament/plan.hpp"
#include "tournament/summary.hpp"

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

// The results of no plan given, sorted by tournament, game and file, each game
// of a tournament kept once; a copy passed over adds a line to notes.
std::vector<const FoundResult*> unplanned_results(const Findings& findings,
                                                  const std::set<std::string>& planned_ids,
                                                  std::vector<std::string>& notes);

// How the games of a tournament, or those played on their own (an empty id),
// are named in messages.
std::string tournament_label(const std::string& id);

// A plan to account for, where its games are looked for, and the line that
// plays each of its games when they came from a file of plan lines (empty:
// the plan's chunk decides).
struct PlanSource {
    TournamentPlan plan;
    std::filesystem::path folder;
    std::vector<int> lines;
};

// Which games a collection counts: those of the plans given alone (the table
// of a tournament just played), or with them every plan and game found.
enum class CollectScope { planned, everything };

// The games found for a table: every plan accounted for, each game counted
// once.
struct Collection {
    // What the search found; what is counted points into it.
    std::unique_ptr<const Findings> findings;
    std::vector<PlanAccount> accounts;
    // The done games of the plans, then the games of no plan, each game once.
    std::vector<const FoundResult*> counted;
    // Files that are not results and folders that cannot be searched.
    std::vector<std::string> problems;
    // Copies of games of no plan, counted once.
    std::vector<std::string> notes;
    // The games counted, by tournament id ("" for games played on their own).
    std::map<std::string, int> tournaments;

    // Whether any game is counted and every game of every plan is done.
    bool complete() const;
    // The lines that play the games of the plans that are not done, in the
    // order of the plans.
    std::vector<int> lines_to_play() const;
    // The plan a table of the collection belongs to: the one accounted for,
    // when there is exactly one.
    const PlanAccount* plan_account() const;
    // The table of the games counted, in the order counted.
    TournamentSummary summary() const;
};

// Searches the folders of the plans given and the folders for their results
// and, with CollectScope::everything, for more plans and games.
Collection collect(std::vector<PlanSource> sources,
                   const std::vector<std::filesystem::path>& folders, CollectScope scope);

// Games of several tournaments (or played on their own) are rated together
// only when asked: why a collection's are not, or nothing when they are of one.
std::optional<std::string> unmerged(const Collection& collection);

} // namespace arena
