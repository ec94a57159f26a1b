#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "result/status.hpp"
#include "util/clock.hpp"

namespace arena {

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
    // Per turn from 0: microseconds from the end of sending to "go".
    std::vector<std::optional<Micros>> answer_us;
    // Over the answers of turns 1 and later.
    std::optional<Micros> median_us;
    std::optional<Micros> max_us;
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
