#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "core/world.hpp"
#include "map/map.hpp"
#include "match/bots.hpp"
#include "process/bot_link.hpp"
#include "util/clock.hpp"

namespace arena {

struct GameOptions {
    MapData map;
    // The map file as given, for the result.
    std::string map_file;
    Settings settings;
    std::vector<BotEntry> bots;
    std::filesystem::path folder;
};

struct PlayerResult {
    std::string bot;
    std::string name;
    std::string command;
    BotStatus status = BotStatus::ok;
    std::optional<int> left_turn;
    std::string reason;
    int score = 0;
    int rank = 0;
    int ants = 0;
    int hills = 0;
    int ignored_orders = 0;
    // Per turn from 0: microseconds from the end of sending to "go".
    std::vector<std::optional<Micros>> answer_us;
    // Over the answers of turns 1 and later.
    std::optional<Micros> median_us;
    std::optional<Micros> max_us;
};

struct GameResult {
    std::string map_file;
    std::uint32_t seed = 0;
    int turns = 0;
    std::string end_reason;
    std::filesystem::path folder;
    std::vector<PlayerResult> players;
};

// Called after every resolved turn, for the live progress line.
using ProgressFn = std::function<void(const World&, const std::vector<PlayerResult>&)>;

// Plays one game in options.folder, which must not hold a game yet, and
// writes the replay, the result and the bots' logs there. Throws
// std::runtime_error when the folder or a file cannot be written.
GameResult run_game(const GameOptions& options, const ProgressFn& progress = {});

// Ranks by score, equal scores sharing a rank (1, 1, 3, …).
std::vector<int> ranks_of(const std::vector<int>& scores);

} // namespace arena
