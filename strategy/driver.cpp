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

// The standing enemy hills by band, for the turn's nearest-hill searches. The
// registry grows and hills are razed while the turn is decided: entries
// registered since the last search are added before the next one, and a
// search passes over entries razed in between.
class standing_hills {
public:
    const row_bands& bands(const game::turn_state& state, const game::game_setup& setup) {
        if (!bands_) {
            // The registry may still be learning of the hills in view, one
            // per ant: the bands are made for all of them.
            bands_.emplace(enemy_hills.size() + state.hills.size(), setup.rows, setup.cols);
        }
        for (; indexed_ < enemy_hills.size(); ++indexed_) {
            const hill_entry& hill = enemy_hills[indexed_];
            // A razed hill never stands again.
            if (hill.alive != 0) {
                bands_->add(static_cast<std::int32_t>(indexed_), {hill.row, hill.col});
            }
        }
        return *bands_;
    }

private:
    std::optional<row_bands> bands_;
    std::size_t indexed_ = 0;
};

struct turn_memory {
    branch_memory food;
    branch_memory enemy_hill;
    branch_memory enemy_ant;
    hill_scan hills_in_view;
    standing_hills hills;
    std::optional<row_bands> enemy_bands;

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

branch choose_branch(const game::turn_state& state, hill_scan& hills_in_view) {
    if (state.food_count() != 0 && state.my_count() <= 8 && !stalled()) {
        return branch::food;
    }
    // The registry learns of new enemy hills here, also while stalled.
    if (exist_enemy_hills(state, hills_in_view) != 0 && !stalled()) {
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

// Whether a search by bands of rows beats a walk of `count` cells on this
// map. With n cells spread over a map of c cells, the nearest lies about
// sqrt(c / n) rows away, and each row visited costs about what a few cells of
// the walk cost: a search by single rows wins once n^3 outgrows 16 c, and
// higher bands only make it cheaper.
bool worth_rows(std::size_t count, const game::game_setup& setup) {
    const auto n = static_cast<double>(count);
    return n * n * n >= 16.0 * static_cast<double>(setup.rows) * static_cast<double>(setup.cols);
}

// The nearest cell of `cells` that `usable` takes, the first in the list of
// equally near ones; none when every such cell is at least `no_distance`
// away. With bands of rows that serve, bands are visited in order of their
// distance from the ant's band, and in each band the columns nearest to the
// ant's: a cell `gap` rows or columns away is at least `gap` away, so once a
// cell at distance `best` is known, bands whose rows all lie more than
// `best` rows away and cells more than `best` columns away cannot be nearer
// or equally near, and none more than `no_distance` away counts at all.
// Without them the whole list is walked; both give the same answer.
template <typename Cells, typename Usable>
std::optional<game::position> nearest(game::position ant, const Cells& cells, Usable usable,
                                      const row_bands* bands, const game::game_setup& setup) {
    std::int32_t best = no_distance;
    std::int32_t best_index = -1;
    const auto visit = [&](std::int32_t i) {
        const auto& cell = cells[static_cast<std::size_t>(i)];
        // The root is taken only for a cell that may win.
        if (!usable(cell) ||
            squared_distance(ant, cell.row, cell.col, setup) >= squared(best + 1)) {
            return;
        }
        const std::int32_t d = game::distance(ant.row, ant.col, cell.row, cell.col, setup);
        if (d < best || (d == best && i < best_index)) {
            best = d;
            best_index = i;
        }
    };
    const game::position home = bands != nullptr ? bands->band_of(ant) : game::position{-1, -1};
    if (bands != nullptr && bands->index().usable() && bands->index().on_map(home) &&
        worth_rows(cells.size(), setup)) {
        const row_index& index = bands->index();
        index.each_row_outward(
            home.row, 0, [&](std::int32_t gap) { return bands->fewest_rows(gap) <= best; },
            [&](std::int32_t band) {
                index.each_near_column(
                    band, ant.col, [&] { return best; }, visit);
            });
    } else {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            visit(static_cast<std::int32_t>(i));
        }
    }
    if (best_index < 0) {
        return std::nullopt;
    }
    const auto& cell = cells[static_cast<std::size_t>(best_index)];
    return game::position{cell.row, cell.col};
}

const row_bands& enemy_bands(const game::turn_state& state, const game::game_setup& setup,
                             std::optional<row_bands>& bands) {
    if (!bands) {
        bands.emplace(state.enemy_ants.size(), setup.rows, setup.cols);
        for (std::size_t i = 0; i < state.enemy_ants.size(); ++i) {
            bands->add(static_cast<std::int32_t>(i),
                       {state.enemy_ants[i].row, state.enemy_ants[i].col});
        }
    }
    return *bands;
}

std::optional<game::position> search_target(branch chosen, game::position ant,
                                            const game::turn_state& state,
                                            const game::game_setup& setup, turn_memory& memory) {
    const auto any = [](const auto&) { return true; };
    switch (chosen) {
    case branch::food:
        // At most eight ants look for food: no index pays for itself.
        return nearest(ant, state.food, any, nullptr, setup);
    case branch::enemy_hill:
        return nearest(
            ant, enemy_hills, [](const hill_entry& hill) { return hill.alive != 0; },
            &memory.hills.bands(state, setup), setup);
    case branch::enemy_ant:
        return nearest(ant, state.enemy_ants, any, &enemy_bands(state, setup, memory.enemy_bands),
                       setup);
    case branch::exploration:
        break;
    }
    return std::nullopt;
}

// The nearest own ant 2 to 4 cells away in another row, if any; the first in
// the list of equally near ones. Only rows 1 to 4 away can hold one: with the
// own ants by row, only those rows are looked at.
std::optional<game::position> regroup_target(game::position ant, const game::turn_state& state,
                                             const row_index& own_rows,
                                             const game::game_setup& setup) {
    std::int32_t best = no_distance;
    std::int32_t best_index = -1;
    const auto visit = [&](std::int32_t i) {
        const game::my_ant& other = state.my_ants[static_cast<std::size_t>(i)];
        // Only distances 2 to 4 count: squares from 4 up to 24, so ants more
        // than 4 rows or columns away need no further look.
        if (other.row == ant.row || game::axis_distance(ant.col, other.col, setup.cols) > 4 ||
            game::axis_distance(ant.row, other.row, setup.rows) > 4) {
            return;
        }
        const std::int64_t s = squared_distance(ant, other.row, other.col, setup);
        if (s < 4 || s >= 25) {
            return;
        }
        const std::int32_t d = game::distance(ant.row, ant.col, other.row, other.col, setup);
        if (d > 1 && d <= 4 && (d < best || (d == best && i < best_index))) {
            best = d;
            best_index = i;
        }
    };
    if (own_rows.usable() && own_rows.on_map(ant)) {
        own_rows.each_row_outward(
            ant.row, 1, [](std::int32_t gap) { return gap <= 4; },
            [&](std::int32_t row) {
                own_rows.each_near_column(
                    row, ant.col, [] { return 4; }, visit);
            });
    } else {
        for (std::int32_t i = 0; i < state.my_count(); ++i) {
            visit(i);
        }
    }
    if (best_index < 0) {
        return std::nullopt;
    }
    const game::my_ant& fellow = state.my_ants[static_cast<std::size_t>(best_index)];
    return game::position{fellow.row, fellow.col};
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
                          move_resolution& moves, std::int32_t index, turn_memory& memory) {
    const game::my_ant& ant = state.my_ants[static_cast<std::size_t>(index)];
    const game::position here{ant.row, ant.col};
    branch_memory& last = memory.of(chosen);
    if (const auto found = search_target(chosen, here, state, setup, memory)) {
        last.target = found;
    }
    // No target in this turn yet: the ant explores, without a draw.
    if (!last.target) {
        moves.resolve(index, explore_grouped(state, index));
        return;
    }
    if (const auto letter = go_to(here, *last.target, state, moves.own_ants_by_row(), setup)) {
        last.letter = letter;
    }
    // A target on the ant's own cell gives no letter: the branch's last one
    // serves, and without one the ant stays.
    if (last.letter) {
        moves.resolve(index, *last.letter);
    } else {
        moves.stay(index);
    }
}

void handle_ant(game::turn_state& state, const game::game_setup& setup, move_resolution& moves,
                std::int32_t index, turn_memory& memory) {
    const branch chosen = choose_branch(state, memory.hills_in_view);
    if (chosen == branch::exploration) {
        moves.resolve(index, explore_grouped(state, index));
        return;
    }
    // Any ant with a target ends the walk of every explorer.
    explorers.clear();
    handle_target_branch(chosen, state, setup, moves, index, memory);
}

} // namespace

std::optional<char> go_to(game::position ant, game::position target, const game::turn_state& state,
                          const row_index& own_rows, const game::game_setup& setup) {
    // One time in five the ant turns toward a fellow ant instead.
    if (std::rand() % 5 == 0) {
        if (const auto fellow = regroup_target(ant, state, own_rows, setup)) {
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
    enemy_hills.clear();
}

} // namespace vorlith
