#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "result/result.hpp"

namespace arena {

struct TournamentOptions {
    std::vector<std::string> map_files;
    // Bots as given: known names or command lines.
    std::vector<std::string> bots;
    int games = 0;
    Settings settings;
    std::filesystem::path folder;
};

// One game of a tournament and the self-contained command that plays it.
struct PlannedGame {
    int index = 0;
    std::filesystem::path folder;
    std::vector<std::string> argv;
};

// Lays out the games: game g is played on map g mod M, with the seats rotated
// by (g div M) mod K for K bots, and seed base + g div (M × K), so that every
// bot sits in every seat of every map before a seed repeats. Seats beyond the
// number of bots are filled round the list again. Throws MapError for a bad map.
std::vector<PlannedGame> plan_tournament(const TournamentOptions& options,
                                         const std::filesystem::path& arena_executable);

// Runs the planned games, jobs at a time, each as an arena process of its own.
// Returns the number of games that failed to produce a result.
using GameDoneFn = std::function<void(int done, int running, int total)>;
int run_planned_games(const std::vector<PlannedGame>& games, int jobs, const GameDoneFn& done);

// Every result.json under the given folders (searched recursively). Results
// that cannot be read are reported in problems and left out.
std::vector<GameResult> collect_results(const std::vector<std::filesystem::path>& folders,
                                        std::vector<std::string>& problems);

struct BotSummary {
    std::string bot;
    std::string name;
    int games = 0;
    int wins = 0;
    double mean_rank = 0;
    double mean_score = 0;
    int timeouts = 0;
    int crashes = 0;
    int ignored_orders = 0;
};

// One line per bot (by the bot as given), best mean rank first. A shared first
// place counts as a win; crashes count every leave but a timeout.
std::vector<BotSummary> summarize(const std::vector<GameResult>& results);

} // namespace arena
