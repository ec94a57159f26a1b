// The sample bots' map memory; see map_memory.hpp.

#include "map_memory.hpp"

#include <algorithm>

namespace bots {

namespace {

// Offsets within radius² of the origin, each axis limited to half the map so
// that a radius larger than the map lists no cell twice over.
std::vector<Cell> offsets_within(int radius2, int rows, int cols) {
    std::vector<Cell> offsets;
    int radius = 0;
    // Finds the whole-number square root by counting up. For a radius2 of 77, 8 * 8 = 64 fits and
    // 9 * 9 = 81 does not, so the radius is 8.
    while ((radius + 1) * (radius + 1) <= radius2 && radius < std::max(rows, cols)) {
        ++radius;
    }
    const int row_reach = std::min(radius, rows / 2);
    const int col_reach = std::min(radius, cols / 2);
    for (int dr = -row_reach; dr <= row_reach; ++dr) {
        for (int dc = -col_reach; dc <= col_reach; ++dc) {
            if (dr * dr + dc * dc <= radius2) {
                offsets.push_back({dr, dc});
            }
        }
    }
    return offsets;
}

// std::unique drops equal neighbours and nothing else, so the sort has to come first.
void sort_unique(std::vector<int>& cells) {
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

} // namespace

MapMemory::MapMemory(const Settings& settings)
    : settings_(settings), grid_(settings.rows, settings.cols),
      view_offsets_(offsets_within(settings.viewradius2, settings.rows, settings.cols)),
      water_(grid_.size(), 0), seen_(grid_.size(), 0), visible_(grid_.size(), 0),
      hill_owner_(grid_.size(), -1), own_ant_slot_(grid_.size(), -1) {}

// Water is added and never cleared, while the ant and food lists are rebuilt each turn. The two
// calls at the end depend on order: mark_visible() reads the new own_ants_, and remember_hills()
// reads the visibility it sets.
void MapMemory::update(const View& view) {
    for (const Cell& cell : view.water) {
        water_[grid_.index(cell)] = 1;
    }
    // Resets just the slots set last turn, which needs the old list, so this must run before
    // own_ants_ is cleared.
    for (int cell : own_ants_) {
        own_ant_slot_[cell] = -1;
    }
    own_ants_.clear();
    enemy_ants_.clear();
    for (const Owned& ant : view.ants) {
        (ant.player == 0 ? own_ants_ : enemy_ants_).push_back(grid_.index(ant.cell));
    }
    sort_unique(own_ants_);
    sort_unique(enemy_ants_);
    // A slot is a position in the sorted list, so slots are given out after sorting.
    for (std::size_t slot = 0; slot < own_ants_.size(); ++slot) {
        own_ant_slot_[own_ants_[slot]] = static_cast<int>(slot);
    }
    food_.clear();
    for (const Cell& cell : view.food) {
        food_.push_back(grid_.index(cell));
    }
    sort_unique(food_);
    mark_visible();
    remember_hills(view);
}

void MapMemory::mark_visible() {
    // The view is built anew each turn, while seen_ keeps its marks for the whole game.
    visible_.fill(0);
    for (int ant : own_ants_) {
        for (const Cell& offset : view_offsets_) {
            const int cell = grid_.offset(ant, offset.row, offset.col);
            visible_[cell] = 1;
            seen_[cell] = 1;
        }
    }
}

void MapMemory::remember_hills(const View& view) {
    // A remembered hill that is in view but not reported has been razed.
    std::erase_if(hill_cells_, [this](int cell) {
        if (visible_[cell] != 0) {
            // The owner must go back to -1 here, or the loop below would take a hill that is still
            // reported for one already listed and leave it out of hill_cells_.
            hill_owner_[cell] = -1;
            return true;
        }
        return false;
    });
    for (const Owned& hill : view.hills) {
        const int cell = grid_.index(hill.cell);
        if (hill_owner_[cell] < 0) {
            hill_cells_.push_back(cell);
        }
        hill_owner_[cell] = hill.player;
    }
    sort_unique(hill_cells_);
    enemy_hills_.clear();
    for (int cell : hill_cells_) {
        // Player 0 is this bot, so its own hills stay remembered but are not targets.
        if (hill_owner_[cell] != 0) {
            enemy_hills_.push_back(cell);
        }
    }
}

} // namespace bots
