#pragma once

// The options that ask for games to be watched while they are played: a
// page that follows them, the live trace, waiting for a page and a delay
// after every turn.

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tournament/plan.hpp"
#include "util/options.hpp"
#include "watch/server.hpp"

namespace arena {

// How a command was asked to show its games while they are played.
struct WatchChoice {
    // Serve a page that follows the games (--watch, or --port).
    bool serve = false;
    int port = 0;
    // Write the live trace without serving it (--live), for `arena watch`.
    bool live = false;
    // Hold the game's first turn until a page has opened (--wait).
    bool wait_for_page = false;
};

// Declares --watch and --port N, read into choice, and for one game --live
// and --wait.
enum class Watched { one_game, games };
void add_watch_options(OptionParser& parser, WatchChoice& choice, Watched watched);

// Declares --delay MS, the wait after every turn of the games a command
// plays, so that those who watch them can follow.
void add_delay_option(OptionParser& parser, std::chrono::milliseconds& delay);
// The options that pass the delay on to the "arena play" of each game.
std::vector<std::string> delay_options(std::chrono::milliseconds delay);

// What the page of a tournament's run shows, when it is asked for: the list of
// its games in folder, each followed live, serving files up to what the
// settings keep of a bot's logs.
std::optional<WatchOptions> games_watch(const WatchChoice& choice,
                                        const std::filesystem::path& folder,
                                        const std::vector<PlannedGame>& games,
                                        const Settings& settings);

// Owns the watch server of a command, if it serves one. It starts serving
// what it is given and tells on standard error where; at the end of its
// scope, once the games are over, it lets the pages that follow them take the
// last state and then stops; when the command fails it only stops.
class WatchGuard {
public:
    explicit WatchGuard(std::optional<WatchOptions> shown);
    ~WatchGuard();
    WatchGuard(const WatchGuard&) = delete;
    WatchGuard& operator=(const WatchGuard&) = delete;

    // Holds the caller until a page that follows the games has opened, and
    // says so on standard error; returns at once when nothing is served.
    void wait_for_page() const;

private:
    std::unique_ptr<WatchServer> server_;
    // Exceptions in flight when the guard was made: more at its end mean the
    // command is failing.
    int exceptions_ = std::uncaught_exceptions();
};

} // namespace arena
