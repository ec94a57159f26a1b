#pragma once

// Steps that the sample bots share: where to explore, and moving ants one
// step nearer the sources of a search.

#include <vector>

#include "bfs.hpp"
#include "map_memory.hpp"
#include "orders.hpp"

namespace bots {

// The cells worth exploring: those never seen, or, once the whole map has been
// seen, those out of view now.
std::vector<int> exploration_targets(const MapMemory& map);

// Moves every ant of `ants` that the last search of `bfs` reached one step
// nearer its sources, nearest ants first so that an ant in front clears the
// way for those behind it. Returns the ants the search did not reach, which
// get no order. An ant reached but blocked by other ants stays.
std::vector<int> step_towards_sources(const Bfs& bfs, const std::vector<int>& ants,
                                      OrderBook& orders);

} // namespace bots
