#pragma once

// Breadth-first search over the sample bots' map memory, the distances
// every sample bot steers by.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "grid.hpp"
#include "map_memory.hpp"

namespace bots {

// Breadth-first search over the cells not known to be water, from one or more
// sources at once, optionally stopped at a depth. Its tables are allocated once
// and marked with a run number, so a search costs only the cells it reaches.
class Bfs {
public:
    static constexpr int kUnreached = -1;
    static constexpr int kUnbounded = std::numeric_limits<int>::max();

    explicit Bfs(const MapMemory& map);

    // Searches from `sources` up to `max_depth` steps and calls
    // visit(cell, distance) for every cell reached, nearest first.
    template <typename Visit> void run(std::span<const int> sources, int max_depth, Visit&& visit);
    void run(std::span<const int> sources, int max_depth = kUnbounded) {
        run(sources, max_depth, [](int, int) {});
    }

    // The distance to the nearest source in the last run, or kUnreached.
    int distance(int cell) const { return stamp_[cell] == run_ ? distance_[cell] : kUnreached; }
    // The directions from `cell` to neighbours one step nearer a source. Valid
    // inside visit(), since every nearer cell is settled by then.
    DirectionMask downhill(int cell) const;

private:
    void start_run();
    void reach(int cell, int distance);

    const MapMemory& map_;
    CellTable<std::uint32_t> stamp_;
    CellTable<int> distance_;
    std::vector<int> queue_;
    std::uint32_t run_ = 0;
};

template <typename Visit>
void Bfs::run(std::span<const int> sources, int max_depth, Visit&& visit) {
    start_run();
    for (int source : sources) {
        if (!map_.is_water(source) && stamp_[source] != run_) {
            reach(source, 0);
        }
    }
    const Grid& grid = map_.grid();
    for (std::size_t head = 0; head < queue_.size(); ++head) {
        const int cell = queue_[head];
        const int d = distance_[cell];
        visit(cell, d);
        if (d >= max_depth) {
            continue;
        }
        for (Direction dir : kDirections) {
            const int next = grid.neighbour(cell, dir);
            if (stamp_[next] != run_ && !map_.is_water(next)) {
                reach(next, d + 1);
            }
        }
    }
}

} // namespace bots
