#pragma once

// The settings of a game, and their one table: each setting's option, its
// range and its help, from which the options are read, written out and listed.
// A setting's default is the initializer of its field below.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace arena {

class OptionParser;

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
    // The variables of the arena's environment that a confined bot gets
    // besides PATH, LANG, LC_*, TERM and TZ.
    std::vector<std::string> bot_environment;
    // What a confined bot may write in its folder and its /tmp together, in
    // MiB (and 64 files per MiB); it is held in memory.
    int bot_disk_mib = 256;

    bool operator==(const Settings&) const = default;
};

// Turns in a row without gathered food, deaths or razed hills that end a game.
inline constexpr int kStallTurns = 150;

// Declares the option of every setting on parser, each read into settings,
// and listed with its default (the value settings holds now).
void add_settings_options(OptionParser& parser, Settings& settings);

// Whether the seed is written among the options: a tournament keeps its seed
// apart, as its games count up from it.
enum class WithSeed { yes, no };

// The settings as the options of an arena command line, so that a printed
// command replays the same game; add_settings_options reads them back.
std::vector<std::string> settings_as_options(const Settings& settings,
                                             WithSeed seed = WithSeed::yes);

// Options that settings_as_options wrote, by option ("--turns"): its value,
// the values of a repeated option joined by blanks, or "" for a flag.
std::map<std::string, std::string> options_by_name(const std::vector<std::string>& options);

} // namespace arena
