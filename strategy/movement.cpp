// Move resolution: a direction letter becomes at most one safe order. No two
// ants claim one cell, no ant steps onto an own ant, and an ant facing water
// tries one random other direction.

#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "game/orders.hpp"
#include "game/trace.hpp"
#include "strategy/Vorlith.hpp"

namespace vorlith {

std::vector<waypoint> moves;

namespace {

// How many entries of a list stand on each cell, for the cells that have had
// any; keyed by the whole (row, col) pair, so that it needs memory for the
// ants only, whatever the size of the map.
class cell_counts {
public:
    void clear(std::size_t expected_cells) {
        counts_.clear();
        counts_.reserve(expected_cells);
    }

    void add(game::position cell, std::int32_t delta) { counts_[key_of(cell)] += delta; }

    bool holds(game::position cell) const {
        const auto found = counts_.find(key_of(cell));
        return found != counts_.end() && found->second > 0;
    }

private:
    static std::uint64_t key_of(game::position cell) { return game::cell_key(cell.row, cell.col); }

    std::unordered_map<std::uint64_t, std::int32_t> counts_;
};

// While do_turn resolves a turn, the claimed cells of `moves` and the cells
// of the turn state's own ants are also counted per cell, so that testing a
// cell costs two lookups instead of two walks of lists as long as the ants.
// The counts follow every claim and every order's shift; outside do_turn
// the lists are walked.
struct turn_cell_index {
    const game::turn_state* state = nullptr;
    cell_counts claimed;
    cell_counts own_ants;
};

turn_cell_index cell_index;

bool indexed(const game::turn_state& state) {
    return cell_index.state == &state;
}

bool is_claimed(const game::turn_state& state, game::position cell) {
    if (indexed(state)) {
        return cell_index.claimed.holds(cell);
    }
    for (const waypoint& claimed : moves) {
        if (claimed.row == cell.row && claimed.col == cell.col) {
            return true;
        }
    }
    return false;
}

bool holds_own_ant(const game::turn_state& state, game::position cell) {
    if (indexed(state)) {
        return cell_index.own_ants.holds(cell);
    }
    for (const game::my_ant& ant : state.my_ants) {
        if (ant.row == cell.row && ant.col == cell.col) {
            return true;
        }
    }
    return false;
}

void claim(const game::turn_state& state, game::position cell) {
    moves.push_back({cell.row, cell.col, '\0'});
    if (indexed(state)) {
        cell_index.claimed.add(cell, 1);
    }
}

void trace_step(const char* outcome, std::int32_t index, game::position from, game::position to) {
    game::trace::record("\nturn %d - %s a(%d): [%d,%d]->[%d,%d]", turn, outcome, index, from.row,
                        from.col, to.row, to.col);
}

// The ant moves: the order is written and the cell it enters is claimed.
void carry_out(const char* outcome, game::turn_state& state, const game::game_setup& setup,
               std::int32_t index, char letter, game::position to) {
    const game::my_ant& ant = state.my_ants[static_cast<std::size_t>(index)];
    const game::position from{ant.row, ant.col};
    trace_step(outcome, index, from, to);
    // Explorer records only follow ants while no food is in sight.
    if (state.food_count() == 0) {
        update_explorers(from, letter, to);
    }
    game::move(index, letter, state, setup);
    if (indexed(state)) {
        cell_index.own_ants.add(from, -1);
        cell_index.own_ants.add({ant.row, ant.col}, 1);
    }
    claim(state, to);
    destroy_enemy_hill(to);
}

} // namespace

void begin_turn_cell_index(const game::turn_state& state) {
    const std::size_t ants = state.my_ants.size();
    cell_index.claimed.clear(ants);
    // Each ant's first cell and the cell its order takes it to.
    cell_index.own_ants.clear(2 * ants);
    for (const game::my_ant& ant : state.my_ants) {
        cell_index.own_ants.add({ant.row, ant.col}, 1);
    }
    cell_index.state = &state;
}

void end_turn_cell_index() {
    cell_index.state = nullptr;
}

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

int possible_move(const game::turn_state& state, const game::game_setup& setup,
                  game::position cell) {
    if (is_claimed(state, cell) || holds_own_ant(state, cell)) {
        return 0;
    }
    if (setup.map.at(cell.row, cell.col) == '%') {
        game::trace::record("\nOBST [%d,%d]", cell.row, cell.col);
        return -1;
    }
    return 1;
}

char go_pseudo_random(char dir) {
    constexpr char letters[] = {'N', 'S', 'E', 'W'};
    char redrawn = 0;
    do {
        redrawn = letters[std::rand() % 4];
    } while (redrawn == dir);
    return redrawn;
}

void stay(const game::turn_state& state, std::int32_t index) {
    const game::my_ant& ant = state.my_ants[static_cast<std::size_t>(index)];
    claim(state, {ant.row, ant.col});
    game::trace::record("\nturn %d - NOT MOVE a(%d): [%d,%d]", turn, index, ant.row, ant.col);
}

void resolve_move(game::turn_state& state, const game::game_setup& setup, std::int32_t index,
                  char letter) {
    const game::my_ant& ant = state.my_ants[static_cast<std::size_t>(index)];
    const game::position here{ant.row, ant.col};
    const game::position next = calculate_next_position(setup, here, letter);
    switch (possible_move(state, setup, next)) {
    case 1:
        carry_out("MOVE", state, setup, index, letter, next);
        return;
    case 0:
        stay(state, index);
        return;
    default:
        break;
    }
    // Water ahead: one redraw among the other three directions.
    const char redrawn = go_pseudo_random(letter);
    const game::position detour = calculate_next_position(setup, here, redrawn);
    if (possible_move(state, setup, detour) == 1) {
        carry_out("AVOID OBSTACLE", state, setup, index, redrawn, detour);
        return;
    }
    stay(state, index);
    // The hill on the redrawn cell counts as razed although the ant stays.
    destroy_enemy_hill(detour);
}

} // namespace vorlith
