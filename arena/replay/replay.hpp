#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "core/world.hpp"
#include "result/result.hpp"

namespace arena {

// The replay of a finished game, as documented in the arena's README.
std::string replay_json(const World& world, const Settings& settings, const GameResult& result,
                        const std::vector<std::vector<int>>& scores);

// The viewer page with the replay embedded in it.
std::string replay_html(std::string_view replay);

} // namespace arena
