#pragma once

// A tournament's plan: its maps, bots, settings and games, each game's seats
// and seed fixed, and plan.json that keeps it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "result/result.hpp"
#include "tournament/bot_fingerprint.hpp"

namespace arena {

// A tournament as asked for on a command line.
struct TournamentOptions {
    std::vector<std::string> map_files;
    // Bots written so that they mean the same wherever a game is played.
    std::vector<std::string> bots;
    int games = 0;
    Settings settings;
    std::filesystem::path folder;
};

struct PlanMap {
    // Absolute.
    std::string file;
    int players = 0;
    // Of the file's bytes, so that a map changed in place is noticed.
    std::string digest;
};

// Everything that decides a tournament's games, and where they are played.
// The id is made from the games' definition (maps and their contents, bots,
// number of games first planned, settings, seed), not from the folder, so the
// same plan has the same id wherever it is run and another plan has another
// id. A tournament that grows keeps its id: game n is the same game whatever
// the number of games.
struct TournamentPlan {
    // What the games are for: "tournament", or "compare" for a comparison of
    // two bots. Part of the id.
    std::string kind = "tournament";
    std::string id;
    std::vector<PlanMap> maps;
    std::vector<std::string> bots;
    int games = 0;
    // The number of games the tournament was first planned with, which its id
    // and the names of its games' folders keep as it grows.
    int first_games = 0;
    // The game settings as options of "arena play", without the seed.
    std::vector<std::string> settings;
    std::uint32_t seed = 0;
    // Absolute. Not part of the id.
    std::filesystem::path folder;
    // Games per line of the printed plan, for naming lines. Not part of the id.
    int chunk = 1;
    // What each bot was, in the order of bots, when the games played so far
    // began; empty where nothing is known (a plan laid out from a command
    // line that was not run, or one kept by an arena that recorded none). Not
    // part of the id.
    std::vector<BotFingerprint> fingerprints;
};

// Reads the maps and lays out the plan. Throws MapError for a bad map.
TournamentPlan make_plan(const TournamentOptions& options, const std::string& kind = "tournament");

// The folder of game number: game-001 … (more digits for more games).
std::filesystem::path game_folder(const TournamentPlan& plan, int number);

// One game of a plan. Game n (from 1) is played on map (n − 1) mod M, with the
// seats rotated by ((n − 1) div M) mod K for K bots, and with the seed
// seed + (n − 1) div (M × K): every bot sits in every seat of every map before
// the seed moves on. Seats beyond the number of bots are filled round the list
// again.
struct PlannedGame {
    int number = 0;
    std::filesystem::path folder;
    std::string map;
    std::uint32_t seed = 0;
    std::vector<std::string> seats;
};
PlannedGame planned_game(const TournamentPlan& plan, int number);

// The line of the printed plan that plays game number.
int line_of(const TournamentPlan& plan, int number);

// Why a result is not the planned game, or nothing when it is.
std::optional<std::string> result_mismatch(const GameResult& result, const PlannedGame& game,
                                           const TournamentPlan& plan);

// The plan as the folder keeps it (plan.json), and its reading back. Throws
// an input Error naming source and what is wrong.
std::string plan_json(const TournamentPlan& plan);
TournamentPlan parse_plan_json(std::string_view text, const std::string& source);

// What differs between the plan a folder keeps and another one, one phrase
// per difference; empty when both play the same games, though perhaps not as
// many of them.
std::vector<std::string> plan_differences(const TournamentPlan& kept, const TournamentPlan& asked);

// The plan kept in a tournament folder, if there is one.
std::filesystem::path plan_file(const std::filesystem::path& folder);
std::optional<TournamentPlan> read_kept_plan(const std::filesystem::path& folder);

// Game numbers as a list of ranges, "4,17-18,30", and back. Throws a usage
// Error for text that is not such a list within 1 … last.
std::string format_ranges(const std::vector<int>& sorted_numbers);
std::vector<int> parse_ranges(std::string_view text, int last);

} // namespace arena
