// The sample bots' shared steps; see steering.hpp.

#include "steering.hpp"

#include <algorithm>
#include <utility>

namespace bots {

// Chooses goals for exploring and turns a finished search into orders. The caller runs the search
// first, then passes the ants here and can retry those returned with other sources.
std::vector<int> exploration_targets(const MapMemory& map) {
    std::vector<int> never_seen;
    std::vector<int> out_of_view;
    for (int cell = 0; cell < map.grid().size(); ++cell) {
        if (!map.was_seen(cell)) {
            never_seen.push_back(cell);
        } else if (!map.is_visible(cell) && !map.is_water(cell)) {
            out_of_view.push_back(cell);
        }
    }
    return never_seen.empty() ? out_of_view : never_seen;
}

std::vector<int> step_towards_sources(const Bfs& bfs, const std::vector<int>& ants,
                                      OrderBook& orders) {
    std::vector<std::pair<int, int>> reached;
    std::vector<int> unreached;
    for (int ant : ants) {
        const int distance = bfs.distance(ant);
        if (distance == Bfs::kUnreached) {
            unreached.push_back(ant);
        } else {
            reached.emplace_back(distance, ant);
        }
    }
    // Pairs sort by distance, then by cell, so ties are settled the same way each time. An ant at
    // distance 3 moves before one at 4 and may free its cell.
    std::sort(reached.begin(), reached.end());
    for (const auto& [distance, ant] : reached) {
        orders.move_any(ant, bfs.downhill(ant));
    }
    return unreached;
}

} // namespace bots
