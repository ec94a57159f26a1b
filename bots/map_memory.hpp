#pragma once

// What a sample bot remembers of the map from turn to turn.

#include <cstdint>
#include <vector>

#include "grid.hpp"
#include "protocol.hpp"

namespace bots {

// What the bot knows of the map: water and land seen in earlier turns, what is
// in view now, the hills it has seen and not yet seen razed, and this turn's
// ants and food. Every list of cells is sorted by cell index, so that the
// bots' choices do not depend on the order of the engine's lines.
class MapMemory {
public:
    explicit MapMemory(const Settings& settings);

    // Takes in one turn's view: call once per turn block, in order.
    void update(const View& view);

    const Grid& grid() const { return grid_; }
    const Settings& settings() const { return settings_; }

    bool is_water(int cell) const { return water_[cell] != 0; }
    bool was_seen(int cell) const { return seen_[cell] != 0; }
    bool is_visible(int cell) const { return visible_[cell] != 0; }

    const std::vector<int>& own_ants() const { return own_ants_; }
    // The position of the own ant on `cell` in own_ants(), or -1.
    int own_ant_slot(int cell) const { return own_ant_slot_[cell]; }
    const std::vector<int>& enemy_ants() const { return enemy_ants_; }
    const std::vector<int>& food() const { return food_; }
    // Enemy hills seen at some time and not seen gone since.
    const std::vector<int>& enemy_hills() const { return enemy_hills_; }

private:
    void mark_visible();
    void remember_hills(const View& view);

    Settings settings_;
    Grid grid_;
    // Offsets of the cells within view radius of an ant.
    std::vector<Cell> view_offsets_;
    CellTable<std::uint8_t> water_;
    CellTable<std::uint8_t> seen_;
    CellTable<std::uint8_t> visible_;
    // The last known owner of a standing hill on each cell, or -1.
    CellTable<int> hill_owner_;
    std::vector<int> hill_cells_;
    CellTable<int> own_ant_slot_;
    std::vector<int> own_ants_;
    std::vector<int> enemy_ants_;
    std::vector<int> food_;
    std::vector<int> enemy_hills_;
};

} // namespace bots
