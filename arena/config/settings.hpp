#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arena {

// How bots run: confined wherever the system allows it (automatic), confined
// or not at all (required: a game refuses to start when they cannot be), or
// as plain processes with the arena's own rights (off).
enum class SandboxMode { automatic, required, off };

// The default memory limit of a bot process, in MiB (0 for none).
extern const int kDefaultBotMemoryMib;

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

    SandboxMode sandbox = SandboxMode::automatic;
    // Absolute folders that a confined bot may read besides what it needs to
    // run.
    std::vector<std::string> sandbox_read_only;
    // The address space of each process of a bot, in MiB; 0 for no limit.
    int bot_memory_mib = kDefaultBotMemoryMib;
    // The processes and threads a bot may have at once; 0 for no limit.
    int bot_processes = 256;
    // What is kept of each bot's game.log and transcript, in MiB.
    int log_limit_mib = 4;
};

// Turns in a row without gathered food, deaths or razed hills that end a game.
inline constexpr int kStallTurns = 150;

// The settings as the options of an arena command line, so that a printed
// command replays the same game.
std::vector<std::string> settings_as_options(const Settings& settings);

} // namespace arena
