#pragma once

// The world of one game and its rules: ants, hills and food, and each turn's
// resolution (moves, battles, razed hills, food and spawning).

#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "map/geometry.hpp"
#include "map/map.hpp"
#include "util/rng.hpp"

namespace arena {

enum class DeathCause : unsigned char { none, collision, battle };

const char* death_cause_name(DeathCause cause);

struct Ant {
    int owner;
    int start_cell;
    // The turn whose resolution spawned it, 0 for the ants of the start.
    int born;
    // One letter per turn lived after its birth: n, s, e, w or - for staying.
    std::string moves;
    int cell;
    int died = -1;
    DeathCause cause = DeathCause::none;

    bool alive() const { return died < 0; }
};

struct Hill {
    int cell;
    int owner;
    int razed_turn = -1;
    int razed_by = -1;
    // The turn it last spawned an ant; -1 before its first.
    int last_spawn = -1;

    bool standing() const { return razed_turn < 0; }
};

inline constexpr int kFoodStays = -2;
inline constexpr int kFoodContested = -1;

struct Food {
    int cell;
    int appeared;
    int gone = -1;
    // The player who gathered it, kFoodContested, or kFoodStays while on the map.
    int eater = kFoodStays;
};

struct Move {
    int ant;
    Direction direction;
};

// What one resolution changed, for the end-of-game test.
struct TurnSummary {
    int gathered = 0;
    int deaths = 0;
    int razed = 0;
};

// The state of one game and its rules. It keeps the whole history (every ant,
// hill and food item that ever was), which is what the replay is made of.
class World {
public:
    World(const MapData& map, const Settings& settings);

    const Geometry& geometry() const { return geometry_; }
    int players() const { return players_; }
    int turn() const { return turn_; }

    bool water(int cell) const { return water_[static_cast<std::size_t>(cell)] != 0; }
    // The live ant on the cell, or -1.
    int ant_at(int cell) const { return ant_at_[static_cast<std::size_t>(cell)]; }
    // The hill on the cell, standing or razed, or -1.
    int hill_at(int cell) const { return hill_at_[static_cast<std::size_t>(cell)]; }
    // The food item on the cell, or -1.
    int food_at(int cell) const { return food_at_[static_cast<std::size_t>(cell)]; }

    const std::vector<Ant>& ants() const { return ants_; }
    const std::vector<Hill>& hills() const { return hills_; }
    const std::vector<Food>& food() const { return food_; }
    // Indices of the food items on the map now, in the order they appeared.
    const std::vector<int>& food_on_map() const { return food_present_; }
    // Indices of the live ants, in row-major order of their cells.
    const std::vector<int>& live_ants() const { return live_; }
    // Indices of the ants that died in the last resolution.
    const std::vector<int>& last_deaths() const { return last_deaths_; }

    int score(int player) const { return scores_[static_cast<std::size_t>(player)]; }
    int store(int player) const { return stores_[static_cast<std::size_t>(player)]; }
    int live_ant_count(int player) const;
    int standing_hill_count(int player) const;
    // A live ant or a standing hill.
    bool present(int player) const;

    // Resolves one turn with the moves that were accepted for it.
    TurnSummary resolve(const std::vector<Move>& moves);

private:
    void place_start_food(int per_hill);
    bool food_cell_free(int cell) const;
    void add_food(int cell);
    void add_ant(int owner, int cell);
    void kill(int ant, DeathCause cause);
    void move_ants(const std::vector<Move>& moves);
    void fight();
    int raze_hills();
    int gather_food();
    void spawn_ants();
    void place_new_food();
    void list_live_ants();

    Geometry geometry_;
    int players_;
    Settings settings_;
    Rng rng_;
    int turn_ = 0;
    double food_budget_ = 0;
    std::vector<unsigned char> water_;
    std::vector<int> ant_at_;
    std::vector<int> hill_at_;
    std::vector<int> food_at_;
    std::vector<Ant> ants_;
    std::vector<Hill> hills_;
    std::vector<Food> food_;
    std::vector<int> food_present_;
    std::vector<int> live_;
    std::vector<int> last_deaths_;
    std::vector<int> scores_;
    std::vector<int> stores_;
    OffsetCells attack_cells_;
    OffsetCells spawn_cells_;
    // Scratch space of one cell each, reused every turn.
    std::vector<int> cell_count_;
};

} // namespace arena
