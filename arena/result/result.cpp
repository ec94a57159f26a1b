#include "result/result.hpp"

#include <limits>
#include <utility>

namespace arena {

namespace {

// Higher is better: the score first, then how long the player stayed.
std::pair<int, int> standing(const PlayerResult& player) {
    return {player.score, player.left_turn.value_or(std::numeric_limits<int>::max())};
}

} // namespace

bool any_bot_left(const GameResult& result) {
    for (const PlayerResult& player : result.players) {
        if (left_the_game(player.status)) {
            return true;
        }
    }
    return false;
}

std::vector<int> ranks_of(const std::vector<PlayerResult>& players) {
    std::vector<int> ranks(players.size(), 1);
    for (std::size_t p = 0; p < players.size(); ++p) {
        for (const PlayerResult& other : players) {
            if (standing(other) > standing(players[p])) {
                ++ranks[p];
            }
        }
    }
    return ranks;
}

} // namespace arena
