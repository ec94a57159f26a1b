#pragma once

// The strategy: decides, once per turn, at most one order for every own ant,
// and keeps the bot's memory from turn to turn. That memory lives at module
// level for the whole game, as the turn driver, move resolution, exploration
// and the hill registry share it; what lasts one turn (the claimed cells, the
// stream the orders go to) belongs to that turn's move resolution.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "game/ants.hpp"
#include "game/cell_table.hpp"
#include "strategy/row_index.hpp"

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

// The explorer list: entries in order of creation, several possibly on one
// cell, and for every cell the entries on it in index order, so that the
// first entry on a cell is found without a walk of the list.
class explorer_list {
public:
    using const_iterator = std::vector<waypoint>::const_iterator;
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const waypoint& operator[](std::size_t index) const { return entries_[index]; }

    // The index of the first entry on the cell; -1 when none lies there.
    std::int32_t first_on(game::position cell) const;
    // Moves entry `index` to `cell`; its heading stays.
    void move(std::int32_t index, game::position cell);
    // Appends an entry and returns its index.
    std::int32_t add(const waypoint& entry);
    // Drops every entry at once.
    void clear();

private:
    void link(std::int32_t index);
    void unlink(std::int32_t index);

    std::vector<waypoint> entries_;
    // For each entry, the next entry on the same cell; -1 after the last.
    std::vector<std::int32_t> next_on_cell_;
    game::cell_table<std::int32_t> first_on_cell_;
};

// The enemy hills ever seen, in order of registration, standing or razed. No
// two entries share a cell, and an entry is found by its cell.
class hill_registry {
public:
    using const_iterator = std::vector<hill_entry>::const_iterator;
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const hill_entry& operator[](std::size_t index) const { return entries_[index]; }

    // Appends the entry unless its cell is registered already; says whether
    // it did.
    bool add(const hill_entry& entry);
    // The entry on the cell, standing or razed; null when there is none.
    hill_entry* on_cell(game::position cell);
    void clear();

private:
    std::vector<hill_entry> entries_;
    game::cell_table<std::size_t> by_cell_;
};

// --- module state ---------------------------------------------------------

// Turn driver: the turn counter (1 in the first turn), the own-ant count at
// its last change, and how many turns in a row it has stayed the same.
extern std::int32_t turn;
extern std::int32_t ants_amount;
extern std::int32_t not_grows;

// Exploration: the explorer list.
extern explorer_list explorers;

// Hill registry.
extern std::int32_t my_player_number;
extern std::vector<hill_entry> own_hills;
extern hill_registry enemy_hills;

// Puts the whole module state back as it is at program start.
void reset();

// --- turn driver ----------------------------------------------------------

// Decides this turn's orders and writes them to `orders`.
void do_turn(game::turn_state& state, const game::game_setup& setup, std::FILE* orders);

// The letter toward `target` after the one-in-five regroup retarget; none
// when the target is the ant's own cell. `own_rows` holds the own ants by
// row as they stand.
std::optional<char> go_to(game::position ant, game::position target, const game::turn_state& state,
                          const row_index& own_rows, const game::game_setup& setup);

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

    // The own ants by the row they stand in now.
    const row_index& own_ants_by_row() const { return own_rows_; }

private:
    // How an ant came to move: the way its letter points, or round water.
    enum class step { move, avoid_obstacle };

    void claim(game::position cell);
    void carry_out(step kind, std::int32_t index, char letter, game::position to);

    game::turn_state& state_;
    const game::game_setup& setup_;
    std::FILE* orders_;
    // For each cell that has been claimed or has held an own ant this turn:
    // whether it is claimed, and how many own ants stand on it now.
    struct cell_use {
        bool claimed;
        std::int32_t own_ants;
    };
    game::cell_table<cell_use> cells_;
    row_index own_rows_;
    std::int32_t movements_num_ = 0;
};

// --- exploration ----------------------------------------------------------

char explore_grouped(const game::turn_state& state, std::int32_t ant_index);

void update_explorers(game::position before, char dir, game::position after);

// --- hill registry --------------------------------------------------------

void record_own_hills(const game::turn_state& state);

// How far one turn's scan of the hills in view has come: every hill record
// before `next` is the bot's own or registered already, and stays so for the
// rest of the turn, since the registry only grows and the player number is
// set before the turn's ants are decided.
struct hill_scan {
    std::size_t next = 0;
};

// 1 if this call registered a newly seen enemy hill, otherwise the number of
// enemy hills known (razed ones included). The scan carries over, within one
// turn, what earlier calls found.
std::int32_t exist_enemy_hills(const game::turn_state& state, hill_scan& scan);
std::int32_t exist_enemy_hills(const game::turn_state& state);

void destroy_enemy_hill(game::position cell);

} // namespace vorlith
