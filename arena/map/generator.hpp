#pragma once

// The generator of fair random maps, one tile copied for every player.

#include <cstdint>

#include "map/map.hpp"

namespace arena {

struct GeneratorOptions {
    int players = 2;
    int rows = 32;
    int cols = 32;
    std::uint32_t seed = 0;
    int hills_per_player = 1;
};

// Grows one random tile of land and water with hills on it and places a copy
// per player by translation on the torus, so that every player sees the same
// surroundings; all land is reachable from every hill, and every hill starts
// with one ant on it. The same options give the same map. Throws a usage
// Error when the options allow no such map, and a system Error when no
// attempt grew one.
MapData generate_map(const GeneratorOptions& options);

} // namespace arena
