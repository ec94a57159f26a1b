// arena watch, serving a folder of games while they are played, and the
// watching options that play, tournament and compare share (watching.hpp).

#include "cli/watching.hpp"

#include <iostream>
#include <optional>

#include "cli/commands.hpp"
#include "cli/steps.hpp"
#include "util/error.hpp"
#include "watch/game_files.hpp"

namespace arena {

namespace {

// Connects the command line to the watch server. Commands that play games declare their options
// into a WatchChoice; games_watch turns that into the server's options for a run of many games,
// and a WatchGuard then serves for as long as it is in scope, ending with a short wait so that
// pages can take the last state. The command arena watch goes its own way: it builds the options
// from its arguments, checks the folder and runs the server in the foreground.
const char* const kWatchUsage =
    "usage: arena watch [--port N] FOLDER\n"
    "\n"
    "Serves a page on http://127.0.0.1:PORT/ that shows the game in FOLDER, following it\n"
    "turn by turn while it is played with --watch or --live, or the list of the games in\n"
    "FOLDER (a tournament's folder), each linking to its page. Ctrl-C stops it.\n"
    "\n";

// A page that stays open for a moment after the game asks for the replay
// within this time; one that never reads is not waited for longer.
constexpr std::chrono::milliseconds kQuietAfterGame{1500};
constexpr std::chrono::milliseconds kLongestAfterGame{10000};

// Options accept ports from 1 up, which leaves 0 free to mean that no port was asked for.
constexpr long long kMaxPort = 65535;
// Ten minutes between turns.
constexpr long long kMaxDelayMs = 600'000;

} // namespace

void add_watch_options(OptionParser& parser, WatchChoice& choice, Watched watched) {
    parser.flag("watch",
                watched == Watched::one_game
                    ? "serve a page on 127.0.0.1 that follows the game as it is played"
                    : "serve a page on 127.0.0.1 listing the games, each followed live",
                choice.serve);
    parser.value("port", "N", "the port of that page (default: a free one); implies --watch",
                 [&choice](const std::string& text) {
                     // The callback writes to choice when the options are parsed, so choice must
                     // still exist then.
                     choice.port = static_cast<int>(parse_integer("port", text, 1, kMaxPort));
                     choice.serve = true;
                 });
    if (watched == Watched::one_game) {
        parser.flag("live", "write the live trace for \"arena watch FOLDER\" without serving",
                    choice.live);
        parser.flag("wait", "hold the first turn until a page has opened; implies --watch",
                    [&choice] {
                        // Without serve there would be no server, and WatchGuard::wait_for_page
                        // would return at once, so the flag would hold nothing.
                        choice.wait_for_page = true;
                        choice.serve = true;
                    });
    }
}

void add_delay_option(OptionParser& parser, std::chrono::milliseconds& delay) {
    parser.value("delay", "MS", "wait MS milliseconds after every turn, to watch at that pace (0)",
                 [&delay](const std::string& text) {
                     delay =
                         std::chrono::milliseconds(parse_integer("delay", text, 0, kMaxDelayMs));
                 });
}

std::vector<std::string> delay_options(std::chrono::milliseconds delay) {
    // No delay is passed on as no option at all, while a delay of 250 ms becomes "--delay" "250".
    if (delay.count() == 0) {
        return {};
    }
    return {"--delay", std::to_string(delay.count())};
}

std::optional<WatchOptions> games_watch(const WatchChoice& choice,
                                        const std::filesystem::path& folder,
                                        const std::vector<PlannedGame>& games,
                                        const Settings& settings) {
    if (!choice.serve) {
        return std::nullopt;
    }
    WatchOptions shown{folder, true, {}, choice.port, served_file_limit(settings.log_limit_mib)};
    for (const PlannedGame& game : games) {
        // Games go by the last part of their folder's path, so a game in run/007 is planned as
        // "007".
        shown.planned.push_back(game.folder.filename().string());
    }
    return shown;
}

WatchGuard::WatchGuard(std::optional<WatchOptions> shown) {
    // When nothing is to be shown, server_ stays null, which is what wait_for_page and the
    // destructor test.
    if (shown) {
        server_ = std::make_unique<WatchServer>(std::move(*shown));
        server_->start();
        std::cerr << "arena: watch at " << server_->address() << "\n";
    }
}

void WatchGuard::wait_for_page() const {
    if (!server_) {
        return;
    }
    // This comes before the call that blocks, as the user needs the address to open the page that
    // ends the wait.
    std::cerr << "arena: the game waits for a page to open " << server_->address() << "\n";
    server_->wait_for_page();
    std::cerr << "arena: a page is watching; the game goes on\n";
}

WatchGuard::~WatchGuard() {
    // The count is compared with the one taken at construction, not with zero, so a guard made
    // while another exception is already in flight still ends normally.
    if (!server_ || std::uncaught_exceptions() > exceptions_) {
        return; // The server's own end stops it.
    }
    // A destructor is noexcept by default, so an error that left it would end the program through
    // std::terminate.
    try {
        // The end is marked before lingering, so that pages asking during the wait can learn of
        // it.
        server_->set_finished();
        server_->linger(kQuietAfterGame, kLongestAfterGame);
    } catch (const std::exception& error) {
        std::cerr << "arena: the watch page: " << error.what() << "\n";
    }
}

int watch_command(const std::vector<std::string>& args) {
    WatchOptions options;
    std::vector<std::string> folders;
    std::optional<int> port;
    OptionParser parser("arena watch");
    parser.integer("port", "N", "the port (default: a free one)", port, 1, kMaxPort).words(folders);
    // Help is answered before parsing, so it needs no folder.
    if (asks_for_help(args)) {
        std::cout << kWatchUsage << parser.help();
        return 0;
    }
    parser.parse(args);
    options.port = port.value_or(0);
    if (folders.size() != 1) {
        throw Error::usage("arena watch needs one folder (see arena watch --help)");
    }
    options.root = std::filesystem::absolute(folders[0]).lexically_normal();
    std::error_code error;
    // With an error code the test gives false instead of throwing, so a path that cannot be looked
    // up also ends in the usage error.
    if (!std::filesystem::is_directory(options.root, error)) {
        throw Error::usage(folders[0] + ": no such folder");
    }
    // The folder's content decides, once at the start, between the page of a single game and the
    // list of games.
    options.games = !is_game_folder(options.root);
    WatchServer server(std::move(options));
    std::cerr << "arena: watch at " << server.address() << " (Ctrl-C stops)\n";
    server.run();
    return 0;
}

} // namespace arena
