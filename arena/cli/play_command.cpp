#include "cli/commands.hpp"

#include <iostream>
#include <optional>
#include <string_view>
#include <unistd.h>

#include "cli/options.hpp"
#include "cli/steps.hpp"
#include "cli/tables.hpp"
#include "cli/watching.hpp"
#include "map/map.hpp"
#include "match/game.hpp"
#include "match/keep.hpp"
#include "process/sandbox.hpp"
#include "result/result_json.hpp"
#include "util/files.hpp"

namespace arena {

namespace {

const char* const kPlayUsage =
    "usage: arena play [options] [--] [BOT...]\n"
    "\n"
    "Plays one game (default bots: vorlith random gatherer raider) and prints the table,\n"
    "then a few lines on every bot that left the game or had orders ignored.\n"
    "A BOT is a name (vorlith, random, gatherer, raider) or a command line in one\n"
    "argument (\"python3 bot.py\"), run with the files it names in the current folder;\n"
    "NAME=BOT shows it as NAME. Exit status: 0 played, 3 played but a bot left the game\n"
    "(it could not start, crashed, exited, timed out or flooded), 1 the game could not be\n"
    "completed, 2 a bad command line, map or bot.\n"
    "\n"
    "  --map FILE         the map (default: the smallest shipped map for the number of bots)\n"
    "  --out DIR          the game's folder (default: games/<timestamp>/)\n"
    "  --json             print the result as one JSON object instead of the table\n"
    "  --keep WHAT        what the folder keeps: all, replays or results (all)\n"
    "  --tournament ID --game N\n"
    "                     the game is game N of tournament ID (set by arena tournament)\n";

// What of a bot's standard error is shown on the console.
constexpr std::size_t kTailLines = 5;
constexpr std::size_t kTailWidth = 160;

// A line of a bot's output made safe for a terminal: control bytes spelled
// out, and cut (on a character boundary) when it is long.
std::string shown(std::string_view line) {
    std::string text;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            text += printable(std::string_view(&c, 1));
        } else {
            text += c;
        }
    }
    if (text.size() > kTailWidth) {
        std::size_t cut = kTailWidth;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) {
            --cut;
        }
        text = text.substr(0, cut) + " [...]";
    }
    return text;
}

// The last lines the bot of a seat wrote to its standard error.
std::vector<std::string> stderr_tail(const std::filesystem::path& folder, std::size_t seat) {
    const std::string text = try_read_file(folder / ("bot-" + std::to_string(seat)) / "stderr.txt");
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty() && lines.size() <= kTailLines) {
        if (rest.back() == '\n') {
            rest.remove_suffix(1);
        }
        const std::size_t start = rest.find_last_of('\n') + 1;
        lines.push_back(shown(rest.substr(start)));
        rest = rest.substr(0, start);
    }
    if (lines.size() > kTailLines) {
        lines.back() = "...";
    }
    return {lines.rbegin(), lines.rend()};
}

} // namespace

int play_command(std::vector<std::string> args) {
    if (asks_for_help(args)) {
        std::cout << kPlayUsage << kPlayWatchHelp << kSettingsHelp;
        return 0;
    }
    ArgReader reader(std::move(args));
    GameOptions options;
    std::optional<std::string> map_file;
    std::optional<std::string> folder;
    bool as_json = false;
    WatchChoice watch;
    Keep keep = Keep::all;
    std::optional<std::string> tournament;
    std::optional<int> game_number;
    std::vector<std::string> bots;
    while (!reader.done()) {
        if (take_words(reader, bots)) {
            continue;
        }
        const std::string option = reader.take_option();
        if (option == "map") {
            map_file = reader.take_value(option);
        } else if (option == "out") {
            folder = reader.take_value(option);
        } else if (option == "json") {
            as_json = true;
        } else if (read_watch_option(option, reader, watch, true)) {
            continue;
        } else if (option == "keep") {
            keep = take_keep(reader);
        } else if (option == "tournament") {
            tournament = reader.take_value(option);
        } else if (option == "game") {
            game_number = static_cast<int>(reader.take_integer(option, 1, 100'000'000));
        } else if (!read_setting_option(option, reader, options.settings)) {
            throw Error::usage("unknown option --" + option + " (see arena play --help)");
        }
    }
    if (tournament.has_value() != game_number.has_value()) {
        throw Error::usage("--tournament and --game go together");
    }
    if (tournament) {
        options.tournament = TournamentGame{*tournament, *game_number};
    }
    if (bots.empty()) {
        bots = default_bots();
    }
    if (bots.size() < static_cast<std::size_t>(kMinPlayers) ||
        bots.size() > static_cast<std::size_t>(kMaxPlayers)) {
        throw Error::usage("a game needs 2 to 10 bots, " + std::to_string(bots.size()) + " given");
    }
    if (!map_file) {
        map_file = shipped_maps_or_refuse(static_cast<int>(bots.size())).front().string();
    }
    options.map = load_map(*map_file);
    options.map_file = *map_file;
    if (options.map.players != static_cast<int>(bots.size())) {
        throw Error::usage(*map_file + " is a map for " + std::to_string(options.map.players) +
                           " players, but " + std::to_string(bots.size()) + " bots were given");
    }
    options.bots = resolve_bots(bots);
    const Confinement confinement = choose_confinement(options.settings.sandbox);
    options.folder = folder ? std::filesystem::path(*folder) : fresh_folder("");
    std::cerr << "arena: map " << options.map_file << ", seed " << options.settings.seed
              << ", folder " << options.folder.string() << ", " << confinement.description << "\n";

    const bool live = !as_json && ::isatty(STDOUT_FILENO);
    ProgressFn progress;
    if (live) {
        progress = [&](const World& world, const std::vector<PlayerResult>& players) {
            std::cout << "\r\033[K" << progress_line(world.turn(), options.settings.turns, players)
                      << std::flush;
        };
    }
    options.live_trace = watch.serve || watch.live;
    const auto server =
        watch.serve ? serve_watch({options.folder, false, {}, watch.port}) : nullptr;
    const GameResult result = run_game(options, progress);
    apply_keep(options.folder, keep);
    if (live) {
        std::cout << "\r\033[K";
    }
    std::cout << (as_json ? result_json(result) : game_table(result));
    // Standard output keeps nothing but the JSON line when it is asked for.
    std::ostream& blocks = as_json ? std::cerr : std::cout;
    for (std::size_t seat = 0; seat < result.players.size(); ++seat) {
        if (needs_failure_block(result.players[seat])) {
            blocks << "\n" << failure_block(result, seat, stderr_tail(result.folder, seat));
        }
    }
    std::cout << std::flush;
    if (server) {
        close_watch(*server);
    }
    return any_bot_left(result) ? kExitBotLeft : 0;
}

} // namespace arena
