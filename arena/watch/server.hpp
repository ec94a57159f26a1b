#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace arena {

// What a watch server shows: one game, or a folder of games (a tournament).
struct WatchOptions {
    std::filesystem::path root;
    bool games = false;
    // For a folder of games: the games' folders below root, in order, also
    // those not started yet; empty: the game folders found there.
    std::vector<std::string> planned;
    // 0: a free port, chosen by the system.
    int port = 0;
};

// A small HTTP server on 127.0.0.1 that serves the viewer page following a
// game as it is played (or the list of a folder of games, each linking to its
// page), the game's live trace in pieces, and the game's own files, read-only.
// It answers only requests addressed to it by the loopback address or
// localhost with its port, so that a web page elsewhere cannot reach it
// through a name that resolves to this machine. Everything it shows it reads
// from the game folders, so that the games it shows never wait on it.
class WatchServer {
public:
    // Binds the port; throws a system Error when it cannot.
    explicit WatchServer(WatchOptions options);
    ~WatchServer();
    WatchServer(const WatchServer&) = delete;
    WatchServer& operator=(const WatchServer&) = delete;

    int port() const;
    // The page's address, http://127.0.0.1:PORT/.
    std::string address() const;

    // Serves on a thread of its own until stop().
    void start();
    // Serves on the calling thread until stop() is called from another.
    void run();
    void stop();

    // Tells the list page that every game has been played, so that it stops
    // asking.
    void set_finished();
    // Returns when no page has asked anything for `quiet` (a page that saw
    // the game end fetches its replay and then stops asking), or after
    // `longest` at the latest.
    void linger(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace arena
