#include "cli/watching.hpp"

#include <iostream>

#include "cli/commands.hpp"
#include "cli/steps.hpp"
#include "watch/game_files.hpp"

namespace arena {

namespace {

const char* const kWatchUsage =
    "usage: arena watch [--port N] FOLDER\n"
    "\n"
    "Serves a page on http://127.0.0.1:PORT/ that shows the game in FOLDER, following it\n"
    "turn by turn while it is played with --watch or --live, or the list of the games in\n"
    "FOLDER (a tournament's folder), each linking to its page. Ctrl-C stops it.\n"
    "\n"
    "  --port N           the port (default: a free one)\n";

// A page that stays open for a moment after the game asks for the replay
// within this time; one that never reads is not waited for longer.
constexpr std::chrono::milliseconds kQuietAfterGame{1500};
constexpr std::chrono::milliseconds kLongestAfterGame{10000};

} // namespace

const char* const kPlayWatchHelp =
    "  --watch            serve a page on 127.0.0.1 that follows the game as it is played\n"
    "  --port N           the port of that page (default: a free one); implies --watch\n"
    "  --live             write the live trace for \"arena watch FOLDER\" without serving\n";

const char* const kTournamentWatchHelp =
    "  --watch            serve a page on 127.0.0.1 listing the games, each followed live\n"
    "  --port N           the port of that page (default: a free one); implies --watch\n";

bool read_watch_option(const std::string& option, ArgReader& reader, WatchChoice& choice,
                       bool with_live) {
    if (option == "watch") {
        choice.serve = true;
    } else if (option == "port") {
        choice.port = static_cast<int>(reader.take_integer(option, 1, 65535));
        choice.serve = true;
    } else if (option == "live" && with_live) {
        choice.live = true;
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<WatchServer> serve_watch(WatchOptions options) {
    auto server = std::make_unique<WatchServer>(std::move(options));
    server->start();
    std::cerr << "arena: watch at " << server->address() << "\n";
    return server;
}

void close_watch(WatchServer& server) {
    server.set_finished();
    server.linger(kQuietAfterGame, kLongestAfterGame);
    server.stop();
}

int watch_command(std::vector<std::string> args) {
    if (asks_for_help(args)) {
        std::cout << kWatchUsage;
        return 0;
    }
    ArgReader reader(std::move(args));
    WatchOptions options;
    std::vector<std::string> folders;
    while (!reader.done()) {
        if (!reader.next_is_option()) {
            folders.push_back(reader.take_word());
            continue;
        }
        const std::string option = reader.take_option();
        if (option != "port") {
            throw Error::usage("unknown option --" + option + " (see arena watch --help)");
        }
        options.port = static_cast<int>(reader.take_integer(option, 1, 65535));
    }
    if (folders.size() != 1) {
        throw Error::usage("arena watch needs one folder (see arena watch --help)");
    }
    options.root = std::filesystem::absolute(folders[0]).lexically_normal();
    std::error_code error;
    if (!std::filesystem::is_directory(options.root, error)) {
        throw Error::usage(folders[0] + ": no such folder");
    }
    options.games = !is_game_folder(options.root);
    WatchServer server(std::move(options));
    std::cerr << "arena: watch at " << server.address() << " (Ctrl-C stops)\n";
    server.run();
    return 0;
}

} // namespace arena
