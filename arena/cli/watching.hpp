#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "watch/server.hpp"

namespace arena {

// How a command was asked to show its games while they are played.
struct WatchChoice {
    // Serve a page that follows the games (--watch, or --port).
    bool serve = false;
    int port = 0;
    // Write the live trace without serving it (--live), for `arena watch`.
    bool live = false;
};

// Reads --watch, --port N and, where the command has it, --live into choice;
// false when the option is none of them.
bool read_watch_option(const std::string& option, ArgReader& reader, WatchChoice& choice,
                       bool with_live);

// The help lines of those options.
extern const char* const kPlayWatchHelp;
extern const char* const kTournamentWatchHelp;

// Starts serving what options name and tells on standard error where.
std::unique_ptr<WatchServer> serve_watch(WatchOptions options);

// After the games: lets the pages that follow them take the last state, then
// stops the server.
void close_watch(WatchServer& server);

} // namespace arena
