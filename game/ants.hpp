#pragma once

// The game model: the settings, the map grid and the per-turn lists of
// objects that the engine's turn blocks describe.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace game {

// The grid is made with the map size of the turn block that first needs it and
// remembers that size, so that a later change of `rows` or `cols` is noticed.
struct map_grid {
    bool exists = false;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::vector<unsigned char> cells; // row by row; empty when rows or cols is below 1

    unsigned char& at(std::int32_t row, std::int32_t col) {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                     static_cast<std::size_t>(col)];
    }
    unsigned char at(std::int32_t row, std::int32_t col) const {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                     static_cast<std::size_t>(col)];
    }
};

struct game_setup {
    std::int32_t load_time = 0;
    std::int32_t turn_time = 0;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::int32_t turns = 0;
    std::int32_t view_radius2 = 0;
    std::int32_t attack_radius2 = 0;
    std::int32_t spawn_radius2 = 0;
    std::int32_t seed = 0;
    map_grid map;
};

struct my_ant {
    std::int32_t id;
    std::int32_t row;
    std::int32_t col;
};

struct owned_position {
    std::int32_t row;
    std::int32_t col;
    std::int8_t player;
};

struct position {
    std::int32_t row;
    std::int32_t col;
};

// One number for a cell, for looking cells up; any two coordinates give their
// own key.
inline std::uint64_t cell_key(std::int32_t row, std::int32_t col) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32U) |
           static_cast<std::uint32_t>(col);
}

// Every list is in reverse row-major order of its cells: element 0 is the
// object met last when the map is read from row 0, column 0.
struct turn_state {
    std::vector<my_ant> my_ants;
    std::vector<owned_position> enemy_ants;
    std::vector<position> food;
    std::vector<owned_position> dead_ants;
    std::vector<owned_position> hills;
    std::int32_t last_ant_id = 0;

    std::int32_t my_count() const { return static_cast<std::int32_t>(my_ants.size()); }
    std::int32_t enemy_count() const { return static_cast<std::int32_t>(enemy_ants.size()); }
    std::int32_t food_count() const { return static_cast<std::int32_t>(food.size()); }
    std::int32_t dead_count() const { return static_cast<std::int32_t>(dead_ants.size()); }
    std::int32_t hill_count() const { return static_cast<std::int32_t>(hills.size()); }
};

// Reads a decimal number the way atoi does (leading white space, an optional
// sign, digits up to the first other byte; no digit gives 0), looking only
// inside `text` and saturating at the limits of a 32-bit signed integer.
std::int32_t parse_number(std::string_view text);

// Stores the settings named by a settings block (its lines through "ready")
// and writes the settings trace, which begins a new "log.txt".
void _init_ants(std::string_view block, game_setup& setup);

// Brings the grid up to date from a turn block's lines: dumps the previous
// grid, wipes all but water, and enters this turn's objects.
void _init_map(std::string_view turn_lines, game_setup& setup);

// Rebuilds the turn state's lists from the grid and carries ant ids over from
// the positions the previous turn's orders left in `my_ants`.
void _init_game(game_setup& setup, turn_state& state);

} // namespace game
