#pragma once

// Distances on the wrapped map and the order lines sent to the engine.

#include <cstdint>
#include <cstdio>

#include "game/ants.h"

namespace game {

// The stream that order lines go to; standard output unless the input loop
// was given another.
void set_order_stream(std::FILE* stream);
std::FILE* order_stream();

std::int32_t abs(std::int32_t value);

// The Euclidean distance on the torus, truncated toward zero.
std::int32_t distance(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                      const game_setup& setup);

// Writes the order "O row col letter" for own ant `index` and moves that ant,
// in `my_ants`, one cell in the letter's direction with wrap-around.
void move(std::int32_t index, char letter, turn_state& state, const game_setup& setup);

} // namespace game
