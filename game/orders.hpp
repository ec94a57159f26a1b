#pragma once

// Distances on the wrapped map and the order lines sent to the engine.

#include <cstdint>
#include <cstdio>

#include "game/ants.hpp"

namespace game {

inline std::int32_t abs(std::int32_t value) {
    return value >= 0 ? value : -value;
}

// The shorter way round one axis of the torus, from `a` to `b` on an axis of
// `size` cells.
inline std::int32_t axis_distance(std::int32_t a, std::int32_t b, std::int32_t size) {
    const std::int32_t direct = abs(a - b);
    return direct > size - direct ? size - direct : direct;
}

// The square of the Euclidean distance on the torus, before its root is
// taken. `distance` is the largest whole number whose square does not exceed
// it, so a search can compare these and take a root only for a winner.
inline std::int64_t squared_distance(std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                     std::int32_t col2, const game_setup& setup) {
    const std::int64_t rows = axis_distance(row1, row2, setup.rows);
    const std::int64_t cols = axis_distance(col1, col2, setup.cols);
    return rows * rows + cols * cols;
}

// The Euclidean distance on the torus, truncated toward zero.
std::int32_t distance(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                      const game_setup& setup);

// Writes the order "O row col letter" for own ant `index` to `orders` and
// moves that ant, in `my_ants`, one cell in the letter's direction with
// wrap-around.
void move(std::int32_t index, char letter, turn_state& state, const game_setup& setup,
          std::FILE* orders);

} // namespace game
