// The sample bots' breadth-first search; see bfs.hpp.

#include "bfs.hpp"

#include <algorithm>

namespace bots {

Bfs::Bfs(const MapMemory& map)
    : map_(map), stamp_(map.grid().size(), 0), distance_(map.grid().size(), 0) {
    queue_.reserve(static_cast<std::size_t>(map.grid().size()));
}

DirectionMask Bfs::downhill(int cell) const {
    const int here = distance(cell);
    DirectionMask mask = 0;
    if (here <= 0) {
        return mask;
    }
    for (Direction dir : kDirections) {
        if (distance(map_.grid().neighbour(cell, dir)) == here - 1) {
            mask |= mask_of(dir);
        }
    }
    return mask;
}

void Bfs::start_run() {
    queue_.clear();
    if (++run_ == 0) {
        // The run counter wrapped: old marks could pass for new ones.
        stamp_.fill(0);
        run_ = 1;
    }
}

void Bfs::reach(int cell, int distance) {
    stamp_[cell] = run_;
    distance_[cell] = distance;
    queue_.push_back(cell);
}

} // namespace bots
