// The hill registry: the bot's player number and own hills from the first
// turns, and every enemy hill ever seen, standing or razed.

#include "game/trace.hpp"
#include "strategy/Vorlith.hpp"

namespace vorlith {

std::int32_t my_player_number = 0;
std::vector<hill_entry> own_hills;
std::vector<hill_entry> enemy_hills;

namespace {

bool is_registered(std::int32_t row, std::int32_t col) {
    for (const hill_entry& entry : enemy_hills) {
        if (entry.row == row && entry.col == col) {
            return true;
        }
    }
    return false;
}

} // namespace

void record_own_hills(const game::turn_state& state) {
    if (turn > 2 || state.hill_count() < 1) {
        return;
    }
    my_player_number = state.hills[0].player;
    if (own_hills.empty()) {
        for (const game::owned_position& hill : state.hills) {
            own_hills.push_back({hill.row, hill.col, 1, hill.player});
        }
    }
    game::trace::record("I AM PLAYER %d - Own Hills = %d", my_player_number,
                        static_cast<std::int32_t>(own_hills.size()));
}

std::int32_t exist_enemy_hills(const game::turn_state& state) {
    // Newly seen hills are registered one per call, in the order of the
    // turn state's hill list.
    for (const game::owned_position& hill : state.hills) {
        if (hill.player == my_player_number || is_registered(hill.row, hill.col)) {
            continue;
        }
        enemy_hills.push_back({hill.row, hill.col, 1, hill.player});
        game::trace::record("enemy hill [%d,%d]", hill.row, hill.col);
        return 1;
    }
    return static_cast<std::int32_t>(enemy_hills.size());
}

void destroy_enemy_hill(game::position cell) {
    for (hill_entry& entry : enemy_hills) {
        if (entry.row == cell.row && entry.col == cell.col && entry.alive == 1) {
            entry.alive = 0;
            game::trace::record("\nenemy hill DESTROYED! [%d,%d]", entry.row, entry.col);
            return;
        }
    }
}

} // namespace vorlith
