#pragma once

#include <string>
#include <string_view>

#include "result/result.hpp"

namespace arena {

// The one-line summary of a game, and its reading back for tournaments.
std::string result_json(const GameResult& result);
// Throws std::runtime_error naming source when the text is not a result.
GameResult parse_result_json(std::string_view text, const std::string& source);

} // namespace arena
