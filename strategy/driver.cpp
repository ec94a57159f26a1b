// The turn driver: each own ant in turn takes the first branch of a fixed
// cascade (food, enemy hill, enemy ant, exploration), and its move is resolved
// before the next ant is decided.

#include <cstdlib>

#include "game/orders.hpp"
#include "strategy/Vorlith.hpp"

namespace vorlith {

std::int32_t turn = 1;
std::int32_t ants_amount = 0;
std::int32_t not_grows = 0;

namespace {

// The value that stands for "nothing found yet" in nearest-target searches.
constexpr std::int32_t no_distance = 65000;

// From this many unchanged turns on, every ant explores.
constexpr std::int32_t stall_turns = 20;

enum class branch { food, enemy_hill, enemy_ant, exploration };

// What a target branch remembers from the earlier ants of the same turn: the
// target its search last found, and the letter it last produced.
struct branch_memory {
    std::optional<game::position> target;
    std::optional<char> letter;
};

// The indices of a list's cells grouped by row, each row's in list order,
// for searching the rows nearest to an ant first. Built for the cells of one
// turn, which do not change while the turn is decided.
class cells_by_row {
public:
    // Not usable when a cell lies off the map; the search then walks the list.
    template <typename Cells> void build(const Cells& cells, const game::game_setup& setup) {
        built_ = true;
        usable_ = setup.rows >= 1 && setup.cols >= 1;
        for (const auto& cell : cells) {
            usable_ = usable_ && cell.row >= 0 && cell.row < setup.rows && cell.col >= 0 &&
                      cell.col < setup.cols;
        }
        if (!usable_) {
            return;
        }
        start_.assign(static_cast<std::size_t>(setup.rows) + 1, 0);
        for (const auto& cell : cells) {
            ++start_[static_cast<std::size_t>(cell.row) + 1];
        }
        for (std::size_t row = 1; row < start_.size(); ++row) {
            start_[row] += start_[row - 1];
        }
        order_.resize(cells.size());
        std::vector<std::int32_t> next(start_.begin(), start_.end() - 1);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            order_[static_cast<std::size_t>(next[static_cast<std::size_t>(cells[i].row)]++)] =
                static_cast<std::int32_t>(i);
        }
    }

    bool built() const { return built_; }
    bool usable() const { return usable_; }

    template <typename Visit> void each_in_row(std::int32_t row, Visit visit) const {
        const auto r = static_cast<std::size_t>(row);
        for (std::int32_t k = start_[r]; k < start_[r + 1]; ++k) {
            visit(order_[static_cast<std::size_t>(k)]);
        }
    }

private:
    bool built_ = false;
    bool usable_ = false;
    std::vector<std::int32_t> start_; // per row, where its indices begin in order_
    std::vector<std::int32_t> order_;
};

struct turn_memory {
    branch_memory food;
    branch_memory enemy_hill;
    branch_memory enemy_ant;
    cells_by_row enemy_rows;

    branch_memory& of(branch chosen) {
        return chosen == branch::food         ? food
               : chosen == branch::enemy_hill ? enemy_hill
                                              : enemy_ant;
    }
};

void update_growth_counter(std::int32_t my_count) {
    if (my_count == ants_amount) {
        ++not_grows;
    } else {
        ants_amount = my_count;
        not_grows = 0;
    }
}

bool stalled() {
    return not_grows >= stall_turns;
}

branch choose_branch(const game::turn_state& state) {
    if (state.food_count() != 0 && state.my_count() <= 8 && !stalled()) {
        return branch::food;
    }
    // The registry learns of new enemy hills here, also while stalled.
    if (exist_enemy_hills(state) != 0 && !stalled()) {
        return branch::enemy_hill;
    }
    if (state.enemy_count() >= 1 && state.my_count() >= 9 && !stalled()) {
        return branch::enemy_ant;
    }
    return branch::exploration;
}

std::int64_t squared(std::int32_t value) {
    return static_cast<std::int64_t>(value) * value;
}

// A search compares squared distances and takes a root only for a cell that
// may win.
std::int64_t squared_distance(game::position ant, std::int32_t row, std::int32_t col,
                              const game::game_setup& setup) {
    return game::squared_distance(ant.row, ant.col, row, col, setup);
}

// The nearest cell of `cells` to the ant, the first of equal ones; none when
// every cell is at least `no_distance` away.
template <typename Cells, typename Usable>
std::optional<game::position> nearest(game::position ant, const Cells& cells, Usable usable,
                                      const game::game_setup& setup) {
    std::int32_t best = no_distance;
    std::int64_t best_squared = squared(best);
    std::optional<game::position> target;
    for (const auto& cell : cells) {
        if (!usable(cell)) {
            continue;
        }
        // The root is taken only for a cell that is nearer than the best.
        if (squared_distance(ant, cell.row, cell.col, setup) >= best_squared) {
            continue;
        }
        const std::int32_t d = game::distance(ant.row, ant.col, cell.row, cell.col, setup);
        if (d < best) {
            best_squared = squared(d);
            best = d;
            target = game::position{cell.row, cell.col};
        }
    }
    return target;
}

// The same answer as `nearest` over all of `cells`, found by visiting rows in
// order of their distance from the ant's row. A cell in a row `gap` rows
// away is at least `gap` away, so once a cell at distance `best` is known,
// rows more than `best` away cannot hold a nearer cell or an equally near
// one; among equally near cells the one first in the list wins, as it does
// in the walk of the whole list.
template <typename Cells>
std::optional<game::position> nearest_by_rows(game::position ant, const Cells& cells,
                                              const cells_by_row& rows,
                                              const game::game_setup& setup) {
    std::int32_t best = no_distance;
    std::int32_t best_index = -1;
    const auto visit = [&](std::int32_t i) {
        const auto& cell = cells[static_cast<std::size_t>(i)];
        if (squared_distance(ant, cell.row, cell.col, setup) >= squared(best + 1)) {
            return;
        }
        const std::int32_t d = game::distance(ant.row, ant.col, cell.row, cell.col, setup);
        if (d < best || (d == best && i < best_index)) {
            best = d;
            best_index = i;
        }
    };
    for (std::int32_t gap = 0; gap <= setup.rows / 2; ++gap) {
        if (best_index >= 0 && gap > best) {
            break;
        }
        // In 64 bits: a map may be up to 2^31 - 1 rows high.
        const std::int64_t height = setup.rows;
        const auto below = static_cast<std::int32_t>((ant.row + std::int64_t{gap}) % height);
        const auto above =
            static_cast<std::int32_t>((ant.row - std::int64_t{gap} + height) % height);
        rows.each_in_row(below, visit);
        if (above != below) {
            rows.each_in_row(above, visit);
        }
    }
    if (best_index < 0) {
        return std::nullopt;
    }
    const auto& cell = cells[static_cast<std::size_t>(best_index)];
    return game::position{cell.row, cell.col};
}

std::optional<game::position> nearest_enemy_ant(game::position ant, const game::turn_state& state,
                                                const game::game_setup& setup, cells_by_row& rows) {
    if (!rows.built()) {
        rows.build(state.enemy_ants, setup);
    }
    const bool on_map =
        ant.row >= 0 && ant.row < setup.rows && ant.col >= 0 && ant.col < setup.cols;
    if (!rows.usable() || !on_map) {
        return nearest(
            ant, state.enemy_ants, [](const auto&) { return true; }, setup);
    }
    return nearest_by_rows(ant, state.enemy_ants, rows, setup);
}

std::optional<game::position> search_target(branch chosen, game::position ant,
                                            const game::turn_state& state,
                                            const game::game_setup& setup,
                                            cells_by_row& enemy_rows) {
    const auto any = [](const auto&) { return true; };
    switch (chosen) {
    case branch::food:
        return nearest(ant, state.food, any, setup);
    case branch::enemy_hill:
        return nearest(
            ant, enemy_hills, [](const hill_entry& hill) { return hill.alive != 0; }, setup);
    case branch::enemy_ant:
        return nearest_enemy_ant(ant, state, setup, enemy_rows);
    case branch::exploration:
        break;
    }
    return std::nullopt;
}

// The nearest own ant 2 to 4 cells away in another row, if any.
std::optional<game::position> regroup_target(game::position ant, const game::turn_state& state,
                                             const game::game_setup& setup) {
    std::int32_t best = no_distance;
    std::optional<game::position> target;
    for (const game::my_ant& other : state.my_ants) {
        if (other.row == ant.row) {
            continue;
        }
        // Only distances 2 to 4 count: squares from 4 up to 24, so rows more
        // than 4 apart need no further look.
        if (game::axis_distance(ant.row, other.row, setup.rows) > 4) {
            continue;
        }
        const std::int64_t s = squared_distance(ant, other.row, other.col, setup);
        if (s < 4 || s >= 25) {
            continue;
        }
        const std::int32_t d = game::distance(ant.row, ant.col, other.row, other.col, setup);
        if (d < best && d > 1 && d <= 4) {
            best = d;
            target = game::position{other.row, other.col};
        }
    }
    return target;
}

// The letter from the raw coordinates: the wrap-around is not considered.
std::optional<char> letter_toward(game::position ant, game::position target) {
    if (target.row < ant.row) {
        return 'N';
    }
    if (target.row > ant.row) {
        return 'S';
    }
    if (target.col > ant.col) {
        return 'E';
    }
    if (target.col < ant.col) {
        return 'W';
    }
    return std::nullopt;
}

void handle_target_branch(branch chosen, game::turn_state& state, const game::game_setup& setup,
                          move_resolution& moves, std::int32_t index, branch_memory& memory,
                          cells_by_row& enemy_rows) {
    const game::my_ant& ant = state.my_ants[static_cast<std::size_t>(index)];
    const game::position here{ant.row, ant.col};
    if (const auto found = search_target(chosen, here, state, setup, enemy_rows)) {
        memory.target = found;
    }
    // No target in this turn yet: the ant explores, without a draw.
    if (!memory.target) {
        moves.resolve(index, explore_grouped(state, index));
        return;
    }
    if (const auto letter = go_to(here, *memory.target, state, setup)) {
        memory.letter = letter;
    }
    // A target on the ant's own cell gives no letter: the branch's last one
    // serves, and without one the ant stays.
    if (memory.letter) {
        moves.resolve(index, *memory.letter);
    } else {
        moves.stay(index);
    }
}

void handle_ant(game::turn_state& state, const game::game_setup& setup, move_resolution& moves,
                std::int32_t index, turn_memory& memory) {
    const branch chosen = choose_branch(state);
    if (chosen == branch::exploration) {
        moves.resolve(index, explore_grouped(state, index));
        return;
    }
    // Any ant with a target ends the walk of every explorer.
    explorers.clear();
    handle_target_branch(chosen, state, setup, moves, index, memory.of(chosen), memory.enemy_rows);
}

} // namespace

std::optional<char> go_to(game::position ant, game::position target, const game::turn_state& state,
                          const game::game_setup& setup) {
    // One time in five the ant turns toward a fellow ant instead.
    if (std::rand() % 5 == 0) {
        if (const auto fellow = regroup_target(ant, state, setup)) {
            target = *fellow;
        }
    }
    return letter_toward(ant, target);
}

void do_turn(game::turn_state& state, const game::game_setup& setup, std::FILE* orders) {
    update_growth_counter(state.my_count());
    record_own_hills(state);
    move_resolution moves(state, setup, orders);
    turn_memory memory;
    for (std::int32_t index = 0; index < state.my_count(); ++index) {
        handle_ant(state, setup, moves, index, memory);
    }
    ++turn;
}

void reset() {
    turn = 1;
    ants_amount = 0;
    not_grows = 0;
    explorers = {};
    my_player_number = 0;
    own_hills = {};
    enemy_hills = {};
}

} // namespace vorlith
