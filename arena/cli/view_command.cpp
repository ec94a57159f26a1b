// arena view: the replay page of a game, or the pages of a folder of games,
// and opening one on the desktop.

#include "cli/commands.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/steps.hpp"
#include "map/map.hpp"
#include "match/layout.hpp"
#include "process/program.hpp"
#include "process/spawn.hpp"
#include "result/result_json.hpp"
#include "tournament/collect.hpp"
#include "util/environment.hpp"
#include "util/error.hpp"
#include "util/files.hpp"
#include "util/options.hpp"

namespace arena {

namespace {

const char* const kViewUsage =
    "usage: arena view FOLDER [--turn T] [--view P]\n"
    "\n"
    "For a game's folder, prints the path of its replay.html and opens it when a desktop\n"
    "is configured. With --turn or --view it prints the page's address instead, which\n"
    "opens the game at that turn and in that view. For a folder of games (a tournament's),\n"
    "lists the replay page of every game below it, with the game's bots.\n"
    "\n";

constexpr long long kMaxTurn = 1'000'000;

bool desktop_available() {
    if (environment_value("DISPLAY") == nullptr &&
        environment_value("WAYLAND_DISPLAY") == nullptr) {
        return false;
    }
    return find_program("xdg-open", std::filesystem::current_path()).has_value();
}

void open_on_desktop(const std::string& target) {
    if (!desktop_available()) {
        return;
    }
    try {
        const pid_t pid = Spawn({"xdg-open", target}).search_path().start();
        int status = 0;
        ::waitpid(pid, &status, 0);
    } catch (const SpawnError&) {
        // The path is printed all the same; opening it is a convenience.
    }
}

// The page's address as a file URL, with the bytes a URL path may not hold
// written as %XX, and the part after "#" that the page reads.
std::string address(const std::filesystem::path& page, const std::string& fragment) {
    std::string url = "file://";
    for (const char c : page.string()) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 ||
            std::string_view("/-._~").find(c) != std::string_view::npos) {
            url += c;
        } else {
            constexpr std::string_view digits = "0123456789ABCDEF";
            url += '%';
            url += digits[byte >> 4U];
            url += digits[byte & 0xFU];
        }
    }
    return fragment.empty() ? url : url + "#" + fragment;
}

// A player number (0 to 9) or "all", as the page reads it.
std::string view_choice(const std::string& text) {
    int player = -1;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), player);
    if (text != "all" &&
        (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() ||
         player < 0 || player >= kMaxPlayers)) {
        throw Error::usage("--view needs a player from 0 to " + std::to_string(kMaxPlayers - 1) +
                           " or \"all\", got \"" + text + "\"");
    }
    return text == "all" ? text : std::to_string(player);
}

bool is_regular_file_here(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

// The replay pages of the games below a folder, where the arena writes them,
// in the order of their paths.
std::vector<std::filesystem::path> pages_below(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> pages;
    for (const std::filesystem::path& game : find_game_folders({folder}).games) {
        if (is_regular_file_here(game / kReplayPageName)) {
            pages.push_back(game / kReplayPageName);
        }
    }
    return pages;
}

// The bots of the game beside a page, by seat; empty when its result cannot be read.
std::string bots_of(const std::filesystem::path& page) {
    const std::filesystem::path file = page.parent_path() / kResultName;
    std::string names;
    try {
        for (const PlayerResult& player :
             parse_result_json(read_arena_file(file), file.string()).players) {
            names += (names.empty() ? "" : " ") + player.name;
        }
    } catch (const Error&) {
        return "";
    }
    return names;
}

} // namespace

int view_command(const std::vector<std::string>& args) {
    std::vector<std::string> folders;
    // The part of the address after "#", in the order the options were given.
    std::string fragment;
    const auto add = [&fragment](const std::string& part) {
        fragment += (fragment.empty() ? "" : "&") + part;
    };
    OptionParser parser("arena view");
    parser
        .value("turn", "T", "the turn to show first",
               [&](const std::string& text) {
                   add("turn=" + std::to_string(parse_integer("turn", text, 0, kMaxTurn)));
               })
        .value("view", "P", "the view of player P (0 for the first seat), or \"all\"",
               [&](const std::string& text) { add("view=" + view_choice(text)); })
        .words(folders);
    if (asks_for_help(args)) {
        std::cout << kViewUsage << parser.help();
        return 0;
    }
    parser.parse(args);
    if (folders.size() != 1) {
        throw Error::usage("arena view needs one folder (see arena view --help)");
    }
    const std::filesystem::path folder = std::filesystem::absolute(folders[0]).lexically_normal();
    const auto show = [&](const std::filesystem::path& page) {
        return fragment.empty() ? page.string() : address(page, fragment);
    };
    const std::filesystem::path page = folder / kReplayPageName;
    if (is_regular_file_here(page)) {
        std::cout << show(page) << std::endl;
        open_on_desktop(show(page));
        return 0;
    }
    const std::vector<std::filesystem::path> pages = pages_below(folder);
    if (pages.empty()) {
        std::cerr << "arena: " << folder.string() << ": no replay there or in a folder below\n";
        return 1;
    }
    std::cerr << "arena: " << folder.string() << " holds " << pages.size()
              << (pages.size() == 1 ? " game" : " games") << "; view one with arena view "
              << pages.front().parent_path().string() << "\n";
    for (const std::filesystem::path& game : pages) {
        const std::string bots = bots_of(game);
        std::cout << show(game) << (bots.empty() ? "" : "  " + bots) << "\n";
    }
    return 0;
}

} // namespace arena
