// Exploration: an ant without a target keeps the heading of an explorer
// record on its cell, or joins one of four groups that walk north, south, east
// and west.

#include <limits>

#include "game/trace.hpp"
#include "strategy/Vorlith.hpp"

namespace vorlith {

std::vector<waypoint> explorers;

namespace {

// The first explorer record on the cell, if any.
waypoint* explorer_at(std::int32_t row, std::int32_t col) {
    for (waypoint& entry : explorers) {
        if (entry.row == row && entry.col == col) {
            return &entry;
        }
    }
    return nullptr;
}

std::int32_t index_of(const waypoint& entry) {
    return static_cast<std::int32_t>(&entry - explorers.data());
}

char group_letter(std::int32_t group) {
    if (group < 0) {
        return 'E';
    }
    constexpr char letters[] = {'N', 'S', 'E', 'W'};
    return letters[group < 3 ? group : 3];
}

} // namespace

char explore_grouped(const game::turn_state& state, std::int32_t ant_index) {
    const game::my_ant& ant = state.my_ants[static_cast<std::size_t>(ant_index)];
    if (const waypoint* entry = explorer_at(ant.row, ant.col)) {
        game::trace::record("\nturn %d - a(%d)[%d,%d]: explorer[%d] -> %c", turn, ant_index,
                            entry->row, entry->col, index_of(*entry), entry->dir);
        return entry->dir;
    }
    // With fewer than four ants there are no groups; the lowest index marks
    // that, and such ants walk east.
    const std::int32_t group_size = state.my_count() / 4;
    const std::int32_t group =
        group_size >= 1 ? ant_index / group_size : std::numeric_limits<std::int32_t>::min();
    game::trace::record("\nturn %d - a(%d): group size = %d direc = %d", turn, ant_index,
                        group_size, group);
    return group_letter(group);
}

void update_explorers(game::position before, char dir, game::position after) {
    if (waypoint* entry = explorer_at(before.row, before.col)) {
        // A record keeps the heading it was made with.
        entry->row = after.row;
        entry->col = after.col;
        game::trace::record("\nturn %d - Explorer FOUND e(%d): [%d,%d]->[%d,%d]", turn,
                            index_of(*entry), before.row, before.col, after.row, after.col);
        return;
    }
    explorers.push_back({after.row, after.col, dir});
    const waypoint& entry = explorers.back();
    game::trace::record("\nturn %d - Explorer SAVED e(%d): [%d,%d] - %c", turn, index_of(entry),
                        entry.row, entry.col, entry.dir);
}

} // namespace vorlith
