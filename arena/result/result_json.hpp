#pragma once

// result.json, the one-line record of a game, written and read back.

#include <cstddef>
#include <string>
#include <string_view>

#include "result/result.hpp"

namespace arena {

// The largest result.json read back; a real one holds a few kilobytes.
inline constexpr std::size_t kMaxResultBytes = 1 << 20;

// The one-line summary of a game, and its reading back for tournaments.
std::string result_json(const GameResult& result);

// Reads a result back and checks every field it holds: types, ranges and a
// complete list of seats in order. Throws an input Error naming source,
// the field and what is wrong with it.
GameResult parse_result_json(std::string_view text, const std::string& source);

} // namespace arena
