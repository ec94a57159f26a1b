#pragma once

// The watch server: the pages that follow games while they are played, on
// the arena's bounded HTTP server.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "watch/game_files.hpp"
#include "watch/http_server.hpp"

namespace arena {

// Pages served besides the games: asked first for every request, with its
// path checked as for the games' files, and answering nothing for a request
// the watch server answers as usual. Called on the server's threads.
using WatchPages =
    std::function<std::optional<HttpReply>(const HttpRequest& request, const RequestPath& path)>;

// The largest file served from a bot's folder, where a bot may leave
// anything: the cap of the logs the arena writes there (`--log-limit`), with
// room for the arena's own notes past it.
std::uint64_t served_file_limit(int log_limit_mib);

// What a watch server shows: one game, or a folder of games (a tournament).
struct WatchOptions {
    std::filesystem::path root;
    bool games = false;
    // For a folder of games: the games' folders below root, in order, also
    // those not started yet; empty: the game folders found there.
    std::vector<std::string> planned;
    // 0: a free port, chosen by the system.
    int port = 0;
    // The largest file served from below a game's own files (those directly
    // in its folder, which the arena writes).
    std::uint64_t file_limit = served_file_limit(4);
};

// Serves the viewer page following a game as it is played (or the list of a
// folder of games, each linking to its page), the game's live trace in
// pieces, and the game's own files, read-only. Everything it shows it reads
// from the game folders, so that the games it shows never wait on it.
class WatchServer {
public:
    // Binds the port; throws a system Error when it cannot.
    explicit WatchServer(WatchOptions options);
    ~WatchServer();
    WatchServer(const WatchServer&) = delete;
    WatchServer& operator=(const WatchServer&) = delete;

    int port() const;
    // Serves these pages besides the games; before start() or run().
    void set_pages(WatchPages pages);
    // The page's address, http://127.0.0.1:PORT/.
    std::string address() const;

    // Serves on threads of its own until stop().
    void start();
    // Serves until stop() is called from another thread.
    void run();
    // Returns within a second, whatever the pages and other clients do.
    void stop();

    // Tells the list page that every game has been played, so that it stops
    // asking.
    void set_finished();
    // Returns once a page has asked for a game's live trace: a page that
    // follows a game has opened.
    void wait_for_page();
    // Returns when no page has asked anything for `quiet` (a page that saw
    // the game end fetches its replay and then stops asking), or after
    // `longest` at the latest.
    void linger(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);

private:
    struct Site;
    std::unique_ptr<Site> site_;
    std::unique_ptr<HttpServer> http_;
};

} // namespace arena
