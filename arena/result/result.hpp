#pragma once

// The result of one game: each seat's bot, status, score, rank and timing,
// the ignored orders kept, and the game's outcome.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result/status.hpp"
#include "util/clock.hpp"

namespace arena {

// An order the arena ignored: its turn, the line as the bot sent it and why.
// With left_out set it is instead the mark that stands for the orders of its
// turn ignored past the ones kept.
struct IgnoredOrder {
    int turn = 0;
    std::string line;
    std::string reason;
    int left_out = 0;

    bool operator==(const IgnoredOrder&) const = default;
};

// What is kept of ignored orders, whatever a bot sends: so many per turn and
// per game, and of each line so many bytes; a bot's game.log has them all.
inline constexpr int kIgnoredKeptPerTurn = 20;
inline constexpr std::size_t kIgnoredKeptPerGame = 10'000;
inline constexpr std::size_t kIgnoredLineKept = 200;

// Adds an ignored order of a turn to the list, which holds those of earlier
// turns: kept while the turn has fewer than kIgnoredKeptPerTurn and the list
// fewer than kIgnoredKeptPerGame, else counted in the turn's mark. A line
// longer than kIgnoredLineKept bytes, or one that was cut already when it was
// read, is kept cut and ends in " [cut]".
void record_ignored(std::vector<IgnoredOrder>& ignored, int turn, std::string_view line, bool cut,
                    std::string reason);
// Counts count more ignored orders of a turn in its mark, unread.
void record_ignored_unread(std::vector<IgnoredOrder>& ignored, int turn, int count);

struct PlayerResult {
    std::string bot;
    std::string name;
    std::string command;
    BotStatus status = BotStatus::ok;
    std::optional<int> left_turn;
    std::string reason;
    int score = 0;
    int rank = 0;
    int ants = 0;
    int hills = 0;
    int ignored_orders = 0;
    // The first ignored order: "turn T: " and the line and why (empty without
    // any).
    std::string first_ignored;
    // The ignored orders, by turn, as record_ignored keeps them; only a game
    // just played has them (result.json does not hold them).
    std::vector<IgnoredOrder> ignored;
    // Per turn from 0: microseconds from the end of sending to "go".
    std::vector<std::optional<Micros>> answer_us;
    // Over the answers of turns 1 and later.
    std::optional<Micros> median_us;
    std::optional<Micros> max_us;
    // Per turn from 0: the processor time of its processes from the turn's
    // input to their hold after its "go" (only for a confined bot).
    std::vector<std::optional<Micros>> cpu_us;
    // The median of cpu_us over turns 1 and later.
    std::optional<Micros> cpu_median_us;
};

// A game played as part of a tournament: the tournament's id and the game's
// number in its plan, from 1 (game 1 is played in game-001/).
struct TournamentGame {
    std::string id;
    int number = 0;

    bool operator==(const TournamentGame&) const = default;
};

struct GameResult {
    std::string map_file;
    std::uint32_t seed = 0;
    int turns = 0;
    std::string end_reason;
    std::filesystem::path folder;
    std::vector<PlayerResult> players;
    std::optional<TournamentGame> tournament;
    // What held each bot to its memory limit: "arena" (the arena measured its
    // processes and files), "cgroup" (the kernel, in a cgroup of its own), or
    // "none" (no limit, or bots not confined).
    std::string memory_by = "none";
};

// The exit status of a game command when the game was played but a bot left
// it; 0 when every bot stayed.
inline constexpr int kExitBotLeft = 3;

// Whether any bot left the game (see left_the_game).
bool any_bot_left(const GameResult& result);

// Ranks players by score, 1 best. Among equal scores a player still in the
// game at the end (no left_turn) ranks above one that left, and of two that
// left the later one ranks higher; equal score and equal standing share a rank
// (1, 1, 3, …).
std::vector<int> ranks_of(const std::vector<PlayerResult>& players);

} // namespace arena
