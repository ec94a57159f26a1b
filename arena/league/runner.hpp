#pragma once

// Playing a league's games until stopped: each game claimed in the database,
// played by an arena process of its own (as a tournament's games are), and
// recorded once; the next game chosen for what it teaches, the ratings
// refitted beside the games. Ctrl-C once lets the games in progress finish;
// twice (or SIGTERM) ends them and gives them back, so that another run
// plays them again. Nothing is ever half-recorded: a game's result goes into
// the database in one transaction, and a runner that dies leaves only games
// that its lease will give back.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "league/league.hpp"

namespace arena {

struct LeagueRunOptions {
    // The arena executable that plays each game.
    std::filesystem::path arena;
    int jobs = 1;
    // Stop once this many more games are recorded.
    std::optional<int> games;
    // How long a game stays this runner's without a word from it.
    std::int64_t lease_ms = 60'000;
    // Every game writes its live trace, for the page's "playing now".
    bool live = false;
    // More options for every game's "arena play" in this run alone.
    std::vector<std::string> play_options;
};

struct LeagueRunStatus {
    std::int64_t league_games = 0;
    int played = 0;
    int failed = 0;
    int running = 0;
    // The best-rated bot with its rating, "gatherer +74 ± 30"; empty before
    // any fit.
    std::string leader;
};

struct LeagueRunEvents {
    // A line for standard error.
    std::function<void(const std::string&)> note;
    // After every game.
    std::function<void(const LeagueRunStatus&)> progress;
};

// Returns the exit status: 0 when stopped as asked, 1 when games kept
// failing.
int run_league(League& league, const LeagueRunOptions& options, const LeagueRunEvents& events);

// The result of a league game found in folder, checked to be that very game,
// or why there is none.
struct FoundGame {
    std::optional<GameResult> result;
    std::string reason;
};
FoundGame find_game_result(const std::filesystem::path& folder, const std::string& uid,
                           const LeagueGame& game);

} // namespace arena
