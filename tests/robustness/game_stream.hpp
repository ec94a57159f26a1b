#pragma once

// Whole games as an engine would send them to the bot, made up from a seed:
// a settings block, turns with water, food, hills and ants of two players
// that wander about, and the end block.

#include <cstdint>
#include <string>

namespace robustness {

struct GameShape {
    int rows = 24;
    int cols = 24;
    int turns = 100;
    int own_ants = 12;  // at most, around the own hill
    int enemy_ants = 8; // at most, around the enemy hill
    std::uint32_t seed = 1;
};

std::string game_stream(const GameShape& shape);

// The same text with every line ending in a carriage return and a newline.
std::string with_crlf(const std::string& text);

} // namespace robustness
