#pragma once

// The arguments of arena league: its usage, its subcommands and the options
// of each.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/watching.hpp"
#include "config/settings.hpp"
#include "league/runner.hpp"
#include "match/keep.hpp"
#include "util/options.hpp"

namespace arena {

// The usage of arena league, shown with its help and when a subcommand is
// missing or unknown.
extern const char* const kLeagueUsage;

// Whether the word is one of the subcommands: new, add, remove, run, show or
// serve.
bool is_league_subcommand(std::string_view word);

struct LeagueArgs {
    std::string action;
    std::vector<std::string> words;
    std::vector<std::string> maps;
    Settings settings;
    Keep keep = Keep::replays;
    std::optional<std::string> database;
    std::optional<std::string> files;
    std::optional<int> jobs;
    std::optional<int> games;
    std::int64_t lease_seconds = LeagueRunOptions{}.lease_ms / 1000;
    WatchChoice watch;
    std::chrono::milliseconds delay{0};
    bool json = false;
    bool matrix = false;
    bool all = false;
};

// The options of args.action, read into args.
OptionParser league_options(LeagueArgs& args);

} // namespace arena
