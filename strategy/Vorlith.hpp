#pragma once

// The strategy: decides, once per turn, at most one order for every own ant,
// and keeps the bot's memory from turn to turn. That memory lives at module
// level for the whole game, as the turn driver, move resolution, exploration
// and the hill registry share it; what lasts one turn (the claimed cells, the
// stream the orders go to) belongs to that turn's move resolution.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "game/ants.hpp"

namespace vorlith {

// A cell with a heading: an explorer record.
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

// Exploration: the explorer list (its length is `num_explorers`).
extern std::vector<waypoint> explorers;

// Hill registry.
extern std::int32_t my_player_number;
extern std::vector<hill_entry> own_hills;
extern std::vector<hill_entry> enemy_hills;

// Puts the whole module state back as it is at program start.
void reset();

// --- turn driver ----------------------------------------------------------

// Decides this turn's orders and writes them to `orders`.
void do_turn(game::turn_state& state, const game::game_setup& setup, std::FILE* orders);

// The letter toward `target` after the one-in-five regroup retarget; none
// when the target is the ant's own cell.
std::optional<char> go_to(game::position ant, game::position target, const game::turn_state& state,
                          const game::game_setup& setup);

// --- move resolution ------------------------------------------------------

game::position calculate_next_position(const game::game_setup& setup, game::position ant, char dir);

char go_pseudo_random(char dir);

// Move resolution for the ants of one turn: it turns the letter chosen for
// each ant into at most one order, and knows the cells claimed so far and
// the cells the own ants stand on as the turn's orders have moved them.
// Testing a cell costs two lookups, whatever the number of ants. All orders
// of the turn go through one of these, made from the turn state when the
// turn begins.
class move_resolution {
public:
    move_resolution(game::turn_state& state, const game::game_setup& setup, std::FILE* orders);
    move_resolution(const move_resolution&) = delete;
    move_resolution& operator=(const move_resolution&) = delete;

    // 1 when the cell is free, 0 when it is claimed or held by an own ant,
    // -1 when it is water.
    int possible_move(game::position cell) const;

    // Turns the letter chosen for own ant `index` into at most one order.
    void resolve(std::int32_t index, char letter);

    // Own ant `index` stays where it is this turn and gets no order.
    void stay(std::int32_t index);

    // How many ants have claimed a cell so far: one per handled ant.
    std::int32_t movements_num() const { return movements_num_; }

private:
    void claim(game::position cell);
    void carry_out(const char* outcome, std::int32_t index, char letter, game::position to);

    game::turn_state& state_;
    const game::game_setup& setup_;
    std::FILE* orders_;
    std::unordered_set<std::uint64_t> claimed_;
    // How many own ants stand on each cell that has held any this turn.
    std::unordered_map<std::uint64_t, std::int32_t> own_ants_;
    std::int32_t movements_num_ = 0;
};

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
