#include "cli/commands.hpp"

#include <iostream>
#include <optional>
#include <unistd.h>

#include "cli/options.hpp"
#include "cli/steps.hpp"
#include "cli/tables.hpp"
#include "cli/watching.hpp"
#include "map/map.hpp"
#include "match/game.hpp"
#include "result/result_json.hpp"

namespace arena {

namespace {

const char* const kPlayUsage =
    "usage: arena play [options] [--] [BOT...]\n"
    "\n"
    "  --map FILE         the map (default: the smallest shipped map for the number of bots)\n"
    "  --out DIR          the game's folder (default: games/<timestamp>/)\n"
    "  --json             print the result as one JSON object instead of the table\n";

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
        } else if (!read_setting_option(option, reader, options.settings)) {
            throw UsageError("unknown option --" + option + " (see arena play --help)");
        }
    }
    if (bots.empty()) {
        bots = default_bots();
    }
    if (bots.size() < static_cast<std::size_t>(kMinPlayers) ||
        bots.size() > static_cast<std::size_t>(kMaxPlayers)) {
        throw UsageError("a game needs 2 to 10 bots, " + std::to_string(bots.size()) + " given");
    }
    if (!map_file) {
        map_file = shipped_maps_or_refuse(static_cast<int>(bots.size())).front().string();
    }
    options.map = load_map(*map_file);
    options.map_file = *map_file;
    if (options.map.players != static_cast<int>(bots.size())) {
        throw UsageError(*map_file + " is a map for " + std::to_string(options.map.players) +
                         " players, but " + std::to_string(bots.size()) + " bots were given");
    }
    options.bots = resolve_bots(bots);
    options.folder = folder ? std::filesystem::path(*folder) : fresh_folder("");
    std::cerr << "arena: map " << options.map_file << ", seed " << options.settings.seed
              << ", folder " << options.folder.string() << "\n";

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
    if (live) {
        std::cout << "\r\033[K";
    }
    std::cout << (as_json ? result_json(result) : game_table(result)) << std::flush;
    if (server) {
        close_watch(*server);
    }
    return 0;
}

} // namespace arena
