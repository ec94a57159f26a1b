#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "core/world.hpp"
#include "match/game.hpp"

namespace arena {

// The replay of a finished game, as documented in the arena's README.
std::string replay_json(const World& world, const Settings& settings, const GameResult& result,
                        const std::vector<std::vector<int>>& scores);

// The viewer page with the replay embedded in it.
std::string replay_html(std::string_view replay);

// The one-line summary of a game, and its reading back for tournaments.
std::string result_json(const GameResult& result);
// Throws std::runtime_error naming source when the text is not a result.
GameResult parse_result_json(std::string_view text, const std::string& source);

BotStatus status_from_name(std::string_view name);

} // namespace arena
