#pragma once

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
};

// Declares --watch and --port N, read into choice, and for one game --live.
enum class Watched { one_game, games };
void add_watch_options(OptionParser& parser, WatchChoice& choice, Watched watched);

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

private:
    std::unique_ptr<WatchServer> server_;
    // Exceptions in flight when the guard was made: more at its end mean the
    // command is failing.
    int exceptions_ = std::uncaught_exceptions();
};

} // namespace arena
