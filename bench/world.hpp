#pragma once

// The benchmark's engine side: a deterministic simulated world that writes
// heavy but valid protocol blocks (a settings block, then one turn block per
// turn) and moves the own ants as the bot's orders say, the way a real engine
// would. Everything is in sight of the bot every turn, so each turn carries
// the full load of the chosen size.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Scenario {
    std::string name;
    std::int32_t rows = 20;
    std::int32_t cols = 20;
    std::int32_t own_ants = 10;
    std::int32_t enemy_ants = 10;
    std::int32_t food = 10;
    std::int32_t water_percent = 10; // share of the cells that are water
    std::int32_t hills = 1;          // hills per player
    // Enemy hills in all, spread over the opponents; 0: `hills` each.
    std::int32_t enemy_hills = 0;
    std::int32_t players = 4; // the bot and its opponents
    std::int32_t turns = 100;
    // Every this many turns the own-ant count changes by one (an ant spawns
    // or dies, alternately), so that the bot's twenty-turn stall does not set
    // in; 0 keeps the count fixed and lets the stall happen.
    std::int32_t change_every = 5;
    // Enemy hills are in sight from this turn on (0: never).
    std::int32_t enemy_hills_from = 50;
    std::uint64_t seed = 1;
};

// A small, fast, reproducible generator (splitmix64).
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // A value in [0, bound).
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }

private:
    std::uint64_t state_;
};

class World {
public:
    // Throws std::invalid_argument when the objects do not fit on the land.
    explicit World(const Scenario& chosen);

    // The settings block, "turn 0" through "ready".
    std::string settings_block() const;

    // The block of turn `number` (1-based): "turn N", the objects, "go".
    std::string turn_block(std::int32_t number);

    // Carries out the order lines of the bot's answer to turn `number`
    // ("O row col D"); lines that are not orders, orders for cells without an
    // own ant, and moves into water or onto another ant are ignored. Then the
    // enemies move, food under own ants is eaten and grows again elsewhere,
    // enemy hills under own ants are razed, and the own-ant count changes
    // when it is due.
    void apply_orders(std::string_view answer, std::int32_t number);

    std::int32_t own_count() const { return static_cast<std::int32_t>(own_.size()); }
    std::int64_t orders_carried_out() const { return carried_out_; }

private:
    struct CellPos {
        std::int32_t row;
        std::int32_t col;
    };
    struct Hill {
        CellPos at;
        std::int32_t player;
        bool standing;
    };
    enum Occupant : unsigned char { none, own_ant, enemy_ant };

    std::size_t index(CellPos p) const {
        return static_cast<std::size_t>(p.row) * static_cast<std::size_t>(s_.cols) +
               static_cast<std::size_t>(p.col);
    }
    bool is_free_land(CellPos p) const;
    CellPos step(CellPos p, char dir) const;
    CellPos random_free_land();
    void place_water();
    void carry_out(std::string_view line);
    void move_enemies();
    void eat_food();
    void raze_hills();
    void change_own_count(std::int32_t number);

    Scenario s_;
    Rng rng_;
    std::vector<unsigned char> water_;
    std::vector<unsigned char> ant_at_;   // an occupant per cell
    std::vector<std::int32_t> own_index_; // index in own_ per cell, -1 for none
    std::vector<unsigned char> food_at_;  // 1 where food lies
    std::vector<unsigned char> hill_at_;  // 1 where a hill stands
    std::vector<CellPos> own_;
    std::vector<CellPos> enemies_;
    std::vector<std::int32_t> enemy_player_;
    std::vector<CellPos> food_;
    std::vector<Hill> hills_;
    std::vector<CellPos> dead_; // own ants that died this turn, reported once
    std::int64_t carried_out_ = 0;
};

// Parses "NAME:key=value,key=value" (keys: rows, cols, ants, enemies, food,
// water, hills, enemy_hills, players, turns, change, enemy_hills_from, seed)
// into a scenario; throws std::invalid_argument naming what is wrong.
Scenario parse_scenario(std::string_view text);

} // namespace bench
