#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arena {

// The settings of one game. Times are given in milliseconds because that is what
// the bots are told; the process layer converts them to microseconds once.
struct Settings {
    int loadtime_ms = 3000;
    int turntime_ms = 500;
    int turns = 500;
    int viewradius2 = 77;
    int attackradius2 = 5;
    int spawnradius2 = 1;
    // Food per player per turn, on average.
    double food_rate = 0.5;
    // Food cells placed near every hill at the start.
    int start_food_per_hill = 3;
    std::uint32_t seed = 0;
    // Lifts the load and turn time limits, for debugging a bot.
    bool no_timeout = false;
};

// Turns in a row without gathered food, deaths or razed hills that end a game.
inline constexpr int kStallTurns = 150;

// The settings as the options of an arena command line, so that a printed
// command replays the same game.
std::vector<std::string> settings_as_options(const Settings& settings);

} // namespace arena
