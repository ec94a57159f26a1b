#pragma once

// A turn's orders checked against the world, and the test of whether the game
// is over.

#include <optional>
#include <string>
#include <vector>

#include "core/world.hpp"

namespace arena {

// Collects the orders of one turn for all players and checks each against the
// state at the start of the turn.
class OrderSheet {
public:
    explicit OrderSheet(const World& world) : world_(world), ordered_(world.ants().size(), 0) {}

    // Accepts the order, or returns why it is ignored.
    std::optional<std::string> add(int player, long long row, long long col, Direction direction);

    const std::vector<Move>& moves() const { return moves_; }

private:
    const World& world_;
    std::vector<unsigned char> ordered_;
    std::vector<Move> moves_;
};

// Decides when a game is over, after each resolution.
class EndWatch {
public:
    // The reason the game ends after the turn just resolved, or nothing.
    // in_game tells, per player, whether its bot is still taking part.
    std::optional<std::string> check(const World& world, const TurnSummary& summary,
                                     const std::vector<bool>& in_game, int turn_limit);

    // The test made before the first turn, when bots may already have left.
    static std::optional<std::string> check_players(const World& world,
                                                    const std::vector<bool>& in_game);

private:
    int quiet_turns_ = 0;
};

} // namespace arena
