// Move resolution: a direction letter becomes at most one safe order. No two
// ants claim one cell, no ant steps onto an own ant, and an ant facing water
// tries one random other direction.

#include <cstdint>
#include <cstdlib>

#include "game/orders.hpp"
#include "game/trace.hpp"
#include "strategy/Vorlith.hpp"

namespace vorlith {

namespace {

std::uint64_t key_of(game::position cell) {
    return game::cell_key(cell.row, cell.col);
}

template <std::size_t N>
void trace_step(const char (&outcome)[N], std::int32_t index, game::position from,
                game::position to) {
    game::trace::record("\nturn ", turn, " - ", outcome, " a(", index, "): [", from.row, ",",
                        from.col, "]->[", to.row, ",", to.col, "]");
}

} // namespace

game::position calculate_next_position(const game::game_setup& setup, game::position ant,
                                       char dir) {
    switch (dir) {
    case 'N':
        return {ant.row > 0 ? ant.row - 1 : setup.rows - 1, ant.col};
    case 'S':
        return {ant.row < setup.rows - 1 ? ant.row + 1 : 0, ant.col};
    case 'E':
        return {ant.row, ant.col < setup.cols - 1 ? ant.col + 1 : 0};
    case 'W':
        return {ant.row, ant.col > 0 ? ant.col - 1 : setup.cols - 1};
    default:
        return ant;
    }
}

char go_pseudo_random(char dir) {
    constexpr char letters[] = {'N', 'S', 'E', 'W'};
    char redrawn = 0;
    do {
        redrawn = letters[std::rand() % 4];
    } while (redrawn == dir);
    return redrawn;
}

move_resolution::move_resolution(game::turn_state& state, const game::game_setup& setup,
                                 std::FILE* orders)
    : state_(state), setup_(setup), orders_(orders),
      // Room for each ant's first cell and the cell its order takes it to.
      cells_(2 * state.my_ants.size()), own_rows_(setup.rows, setup.cols, false) {
    for (std::size_t i = 0; i < state.my_ants.size(); ++i) {
        const game::my_ant& ant = state.my_ants[i];
        ++cells_[game::cell_key(ant.row, ant.col)].own_ants;
        own_rows_.add(static_cast<std::int32_t>(i), {ant.row, ant.col});
    }
}

int move_resolution::possible_move(game::position cell) const {
    const cell_use* use = cells_.find(key_of(cell));
    if (use != nullptr && (use->claimed || use->own_ants > 0)) {
        return 0;
    }
    if (setup_.map.at(cell.row, cell.col) == '%') {
        game::trace::record("\nOBST [", cell.row, ",", cell.col, "]");
        return -1;
    }
    return 1;
}

void move_resolution::claim(game::position cell) {
    cells_[key_of(cell)].claimed = true;
    ++movements_num_;
}

// The ant moves: the order is written and the cell it enters is claimed.
void move_resolution::carry_out(step kind, std::int32_t index, char letter, game::position to) {
    const game::my_ant& ant = state_.my_ants[static_cast<std::size_t>(index)];
    const game::position from{ant.row, ant.col};
    if (kind == step::move) {
        trace_step("MOVE", index, from, to);
    } else {
        trace_step("AVOID OBSTACLE", index, from, to);
    }
    // Explorer records only follow ants while no food is in sight.
    if (state_.food_count() == 0) {
        update_explorers(from, letter, to);
    }
    game::move(index, letter, state_, setup_, orders_);
    --cells_[key_of(from)].own_ants;
    ++cells_[game::cell_key(ant.row, ant.col)].own_ants;
    own_rows_.move(index, from, {ant.row, ant.col});
    claim(to);
    destroy_enemy_hill(to);
}

void move_resolution::stay(std::int32_t index) {
    const game::my_ant& ant = state_.my_ants[static_cast<std::size_t>(index)];
    claim({ant.row, ant.col});
    game::trace::record("\nturn ", turn, " - NOT MOVE a(", index, "): [", ant.row, ",", ant.col,
                        "]");
}

void move_resolution::resolve(std::int32_t index, char letter) {
    const game::my_ant& ant = state_.my_ants[static_cast<std::size_t>(index)];
    const game::position here{ant.row, ant.col};
    const game::position next = calculate_next_position(setup_, here, letter);
    switch (possible_move(next)) {
    case 1:
        carry_out(step::move, index, letter, next);
        return;
    case 0:
        stay(index);
        return;
    default:
        break;
    }
    // Water ahead: one redraw among the other three directions.
    const char redrawn = go_pseudo_random(letter);
    const game::position detour = calculate_next_position(setup_, here, redrawn);
    if (possible_move(detour) == 1) {
        carry_out(step::avoid_obstacle, index, redrawn, detour);
        return;
    }
    stay(index);
    // The hill on the redrawn cell counts as razed although the ant stays.
    destroy_enemy_hill(detour);
}

} // namespace vorlith
