// The hill registry: the bot's player number and own hills from the first
// turns, and every enemy hill ever seen, standing or razed.

#include "game/trace.hpp"
#include "strategy/Vorlith.hpp"

namespace vorlith {

std::int32_t my_player_number = 0;
std::vector<hill_entry> own_hills;
// Allocated before main, as explorers are (exploration.cpp).
hill_registry enemy_hills; // NOLINT(cert-err58-cpp): see above

bool hill_registry::add(const hill_entry& entry) {
    bool added = false;
    by_cell_.insert(game::cell_key(entry.row, entry.col), entries_.size(), added);
    if (added) {
        entries_.push_back(entry);
    }
    return added;
}

hill_entry* hill_registry::on_cell(game::position cell) {
    const std::size_t* index = by_cell_.find(game::cell_key(cell.row, cell.col));
    return index == nullptr ? nullptr : &entries_[*index];
}

void hill_registry::clear() {
    entries_ = {};
    by_cell_ = game::cell_table<std::size_t>();
}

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
    game::trace::record("I AM PLAYER ", my_player_number,
                        " - Own Hills = ", static_cast<std::int32_t>(own_hills.size()));
}

std::int32_t exist_enemy_hills(const game::turn_state& state, hill_scan& scan) {
    // Newly seen hills are registered one per call, in the order of the
    // turn state's hill list.
    while (scan.next < state.hills.size()) {
        const game::owned_position& hill = state.hills[scan.next++];
        if (hill.player == my_player_number ||
            !enemy_hills.add({hill.row, hill.col, 1, hill.player})) {
            continue;
        }
        game::trace::record("enemy hill [", hill.row, ",", hill.col, "]");
        return 1;
    }
    return static_cast<std::int32_t>(enemy_hills.size());
}

std::int32_t exist_enemy_hills(const game::turn_state& state) {
    hill_scan from_the_first;
    return exist_enemy_hills(state, from_the_first);
}

void destroy_enemy_hill(game::position cell) {
    // No two entries share a cell, so the entry on it is the only candidate.
    hill_entry* entry = enemy_hills.on_cell(cell);
    if (entry != nullptr && entry->alive == 1) {
        entry->alive = 0;
        game::trace::record("\nenemy hill DESTROYED! [", entry->row, ",", entry->col, "]");
    }
}

} // namespace vorlith
