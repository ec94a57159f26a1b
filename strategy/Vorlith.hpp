#pragma once

// The strategy: decides, once per turn, at most one order for every own ant,
// and keeps the bot's memory from turn to turn. Its state lives at module
// level for the whole game, as the turn driver, move resolution, exploration
// and the hill registry share it.

#include <cstdint>
#include <optional>
#include <vector>

#include "game/ants.hpp"

namespace vorlith {

// A cell with a heading: an explorer record, or a claimed cell of move
// resolution (which leaves `dir` unset).
struct waypoint {
    std::int32_t row;
    std::int32_t col;
    char dir;
};

struct hill_entry {
    std::int32_t row;
    std::int32_t col;
    std::int32_t alive; // 1 while standing, 0 once razed
    std::int8_t player;
};

// --- module state ---------------------------------------------------------

// Turn driver: the turn counter (1 in the first turn), the own-ant count at
// its last change, and how many turns in a row it has stayed the same.
extern std::int32_t turn;
extern std::int32_t ants_amount;
extern std::int32_t not_grows;

// Move resolution: the cells claimed so far in this turn, one per handled ant
// (their number is `movements_num`).
extern std::vector<waypoint> moves;

// Exploration: the explorer list (its length is `num_explorers`).
extern std::vector<waypoint> explorers;

// Hill registry.
extern std::int32_t my_player_number;
extern std::vector<hill_entry> own_hills;
extern std::vector<hill_entry> enemy_hills;

// Puts the whole module state back as it is at program start.
void reset();

// --- turn driver ----------------------------------------------------------

void do_turn(game::turn_state& state, const game::game_setup& setup);

// The letter toward `target` after the one-in-five regroup retarget; none
// when the target is the ant's own cell.
std::optional<char> go_to(game::position ant, game::position target, const game::turn_state& state,
                          const game::game_setup& setup);

// --- move resolution ------------------------------------------------------

game::position calculate_next_position(const game::game_setup& setup, game::position ant, char dir);

// 1 when the cell is free, 0 when it is claimed or held by an own ant, -1
// when it is water.
int possible_move(const game::turn_state& state, const game::game_setup& setup,
                  game::position cell);

char go_pseudo_random(char dir);

// Turns the letter chosen for own ant `index` into at most one order.
void resolve_move(game::turn_state& state, const game::game_setup& setup, std::int32_t index,
                  char letter);

// Own ant `index` stays where it is this turn and gets no order.
void stay(const game::turn_state& state, std::int32_t index);

// Between these two calls, made by do_turn around its ants, move resolution
// tests cells of `state` through an index of the claimed cells and the own
// ants' cells instead of walking `moves` and `my_ants`; the answers are the
// same.
void begin_turn_cell_index(const game::turn_state& state);
void end_turn_cell_index();

// --- exploration ----------------------------------------------------------

char explore_grouped(const game::turn_state& state, std::int32_t ant_index);

void update_explorers(game::position before, char dir, game::position after);

// --- hill registry --------------------------------------------------------

void record_own_hills(const game::turn_state& state);

// 1 if this call registered a newly seen enemy hill, otherwise the number of
// enemy hills known (razed ones included).
std::int32_t exist_enemy_hills(const game::turn_state& state);

void destroy_enemy_hill(game::position cell);

} // namespace vorlith
