#include "cli/commands.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cli/options.hpp"
#include "cli/tables.hpp"
#include "map/generator.hpp"
#include "map/map.hpp"
#include "match/game.hpp"
#include "process/child.hpp"
#include "replay/replay.hpp"
#include "tournament/tournament.hpp"
#include "util/files.hpp"

extern char** environ;

namespace arena {

namespace {

const char* const kUsage =
    "usage: arena COMMAND [options]\n"
    "\n"
    "  play [options] [BOT...]        play one game (default: vorlith random gatherer raider)\n"
    "  tournament [options] [BOT...]  play many games and print a table per bot\n"
    "  map generate --players N --rows R --cols C [--seed S] [--hills H]\n"
    "                                 write a new symmetric map to standard output\n"
    "  map check FILE...              check map files\n"
    "  view GAME_FOLDER               print (and on a desktop open) the game's replay.html\n"
    "\n"
    "A BOT is random, gatherer, raider, vorlith or a command line such as \"./mybot --fast\".\n"
    "Run \"arena COMMAND --help\" for the options of a command.\n";

const char* const kPlayUsage =
    "usage: arena play [options] [--] [BOT...]\n"
    "\n"
    "  --map FILE         the map (default: the smallest shipped map for the number of bots)\n"
    "  --out DIR          the game's folder (default: games/<timestamp>/)\n"
    "  --json             print the result as one JSON object instead of the table\n";

const char* const kTournamentUsage =
    "usage: arena tournament [options] [--] [BOT...]\n"
    "\n"
    "  --map FILE         a map to play on; repeat for more (default: the shipped maps\n"
    "                     for the number of bots)\n"
    "  --games N          number of games (default: maps x bots, every seat of every map)\n"
    "  --jobs N           games played at once (default: the number of cores)\n"
    "  --out DIR          the tournament's folder (default: games/tournament-<timestamp>/)\n"
    "  --plan             print one self-contained \"arena play\" command per game and stop\n"
    "  --collect DIR...   print the table of the finished games under the folders\n"
    "\n"
    "The seed option gives the seed of the first games; later rounds count up from it.\n";

std::filesystem::path maps_directory() {
    return ARENA_MAPS_DIR;
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// A folder under games/ named after the time, made unique with a suffix.
std::filesystem::path fresh_folder(const std::string& prefix) {
    const std::filesystem::path base = std::filesystem::path("games") / (prefix + timestamp());
    std::filesystem::path folder = base;
    for (int n = 2; std::filesystem::exists(folder); ++n) {
        folder = base.string() + "-" + std::to_string(n);
    }
    return folder;
}

std::vector<std::filesystem::path> shipped_maps(int players) {
    struct Found {
        long long area;
        std::filesystem::path path;
    };
    std::vector<Found> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(maps_directory(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() != ".map") {
            continue;
        }
        try {
            const MapData map = load_map(it->path());
            if (map.players == players) {
                found.push_back({static_cast<long long>(map.rows) * map.cols, it->path()});
            }
        } catch (const MapError&) {
            // A broken file among the shipped maps is passed over here; `arena
            // map check` names it.
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.area != b.area ? a.area < b.area : a.path < b.path;
    });
    std::vector<std::filesystem::path> paths;
    for (const Found& map : found) {
        paths.push_back(map.path);
    }
    return paths;
}

std::vector<std::string> default_bots() {
    return {"vorlith", "random", "gatherer", "raider"};
}

bool is_help(const std::string& option) {
    return option == "help";
}

int play_command(std::vector<std::string> args) {
    ArgReader reader(std::move(args));
    GameOptions options;
    std::optional<std::string> map_file;
    std::optional<std::string> folder;
    bool as_json = false;
    std::vector<std::string> bots;
    while (!reader.done()) {
        if (!reader.next_is_option()) {
            const std::string word = reader.take_word();
            if (word != "--") {
                bots.push_back(word);
                continue;
            }
            while (!reader.done()) {
                bots.push_back(reader.take_word());
            }
            break;
        }
        const std::string option = reader.take_option();
        if (is_help(option)) {
            std::cout << kPlayUsage << kSettingsHelp;
            return 0;
        }
        if (option == "map") {
            map_file = reader.take_value(option);
        } else if (option == "out") {
            folder = reader.take_value(option);
        } else if (option == "json") {
            as_json = true;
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
        const auto maps = shipped_maps(static_cast<int>(bots.size()));
        if (maps.empty()) {
            throw UsageError("no shipped map for " + std::to_string(bots.size()) + " players in " +
                             maps_directory().string() + "; give one with --map");
        }
        map_file = maps.front().string();
    }
    options.map = load_map(*map_file);
    options.map_file = *map_file;
    if (options.map.players != static_cast<int>(bots.size())) {
        throw UsageError(*map_file + " is a map for " + std::to_string(options.map.players) +
                         " players, but " + std::to_string(bots.size()) + " bots were given");
    }
    for (const std::string& bot : bots) {
        try {
            options.bots.push_back(resolve_bot(bot));
        } catch (const std::invalid_argument& error) {
            throw UsageError(error.what());
        }
    }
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
    const GameResult result = run_game(options, progress);
    if (live) {
        std::cout << "\r\033[K";
    }
    std::cout << (as_json ? result_json(result) : game_table(result));
    return 0;
}

int tournament_command(std::vector<std::string> args) {
    ArgReader reader(std::move(args));
    TournamentOptions options;
    bool plan = false;
    bool collect = false;
    std::optional<int> games;
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::optional<std::string> folder;
    std::vector<std::string> words;
    while (!reader.done()) {
        if (!reader.next_is_option()) {
            const std::string word = reader.take_word();
            if (word != "--") {
                words.push_back(word);
                continue;
            }
            while (!reader.done()) {
                words.push_back(reader.take_word());
            }
            break;
        }
        const std::string option = reader.take_option();
        if (is_help(option)) {
            std::cout << kTournamentUsage << kSettingsHelp;
            return 0;
        }
        if (option == "map") {
            options.map_files.push_back(reader.take_value(option));
        } else if (option == "games") {
            games = static_cast<int>(reader.take_integer(option, 1, 100000));
        } else if (option == "jobs") {
            jobs = static_cast<int>(reader.take_integer(option, 1, 1024));
        } else if (option == "out") {
            folder = reader.take_value(option);
        } else if (option == "plan") {
            plan = true;
        } else if (option == "collect") {
            collect = true;
        } else if (!read_setting_option(option, reader, options.settings)) {
            throw UsageError("unknown option --" + option + " (see arena tournament --help)");
        }
    }
    if (collect) {
        if (words.empty()) {
            throw UsageError("--collect needs one or more folders");
        }
        std::vector<std::filesystem::path> folders(words.begin(), words.end());
        std::vector<std::string> problems;
        const std::vector<GameResult> results = collect_results(folders, problems);
        for (const std::string& problem : problems) {
            std::cerr << "arena: " << problem << "\n";
        }
        std::cout << tournament_table(summarize(results), static_cast<int>(results.size()));
        return problems.empty() && !results.empty() ? 0 : 1;
    }
    options.bots = words.empty() ? default_bots() : words;
    if (options.bots.size() < 2) {
        throw UsageError("a tournament needs at least 2 bots");
    }
    for (const std::string& bot : options.bots) {
        try {
            resolve_bot(bot);
        } catch (const std::invalid_argument& error) {
            throw UsageError(error.what());
        }
    }
    if (options.map_files.empty()) {
        for (const auto& path : shipped_maps(static_cast<int>(options.bots.size()))) {
            options.map_files.push_back(path.string());
        }
        if (options.map_files.empty()) {
            throw UsageError("no shipped map for " + std::to_string(options.bots.size()) +
                             " players; give maps with --map");
        }
    }
    options.games =
        games.value_or(static_cast<int>(options.map_files.size() * options.bots.size()));
    options.folder = folder ? std::filesystem::path(*folder) : fresh_folder("tournament-");
    const std::vector<PlannedGame> planned = plan_tournament(options, arena_directory() / "arena");
    if (plan) {
        for (const PlannedGame& game : planned) {
            std::string line;
            for (const std::string& word : game.argv) {
                line += (line.empty() ? "" : " ") + shell_quote(word);
            }
            std::cout << line << "\n";
        }
        return 0;
    }
    std::cerr << "arena: " << planned.size() << " games, " << jobs << " at once, folder "
              << options.folder.string() << "\n";
    const bool live = ::isatty(STDOUT_FILENO);
    const int failed = run_planned_games(planned, jobs, [&](int done, int running, int total) {
        if (live) {
            std::cout << "\r\033[Kgames done " << done << "/" << total << ", " << running
                      << " running" << std::flush;
        }
    });
    if (live) {
        std::cout << "\r\033[K";
    }
    std::vector<std::string> problems;
    const std::vector<GameResult> results = collect_results({options.folder}, problems);
    for (const std::string& problem : problems) {
        std::cerr << "arena: " << problem << "\n";
    }
    if (failed > 0) {
        std::cerr << "arena: " << failed
                  << " games gave no result; see arena-output.txt in their folders\n";
    }
    std::cout << tournament_table(summarize(results), static_cast<int>(results.size()));
    return failed == 0 && problems.empty() ? 0 : 1;
}

int map_command(std::vector<std::string> args) {
    if (args.empty() || (args[0] != "generate" && args[0] != "check")) {
        throw UsageError("usage: arena map generate --players N --rows R --cols C [--seed S] "
                         "[--hills H] | arena map check FILE...");
    }
    const std::string action = args[0];
    ArgReader reader(std::vector<std::string>(args.begin() + 1, args.end()));
    if (action == "check") {
        if (reader.done()) {
            throw UsageError("arena map check needs one or more map files");
        }
        while (!reader.done()) {
            const std::string file = reader.take_word();
            const MapData map = load_map(file);
            std::cout << file << ": ok, " << map.rows << "x" << map.cols << ", " << map.players
                      << " players, " << map.hills.size() << " hills\n";
        }
        return 0;
    }
    GeneratorOptions options;
    bool players = false;
    bool rows = false;
    bool cols = false;
    while (!reader.done()) {
        if (!reader.next_is_option()) {
            throw UsageError("unexpected argument \"" + reader.take_word() + "\"");
        }
        const std::string option = reader.take_option();
        if (option == "players") {
            options.players =
                static_cast<int>(reader.take_integer(option, kMinPlayers, kMaxPlayers));
            players = true;
        } else if (option == "rows") {
            options.rows = static_cast<int>(reader.take_integer(option, 8, kMaxMapSide));
            rows = true;
        } else if (option == "cols") {
            options.cols = static_cast<int>(reader.take_integer(option, 8, kMaxMapSide));
            cols = true;
        } else if (option == "seed") {
            options.seed = static_cast<std::uint32_t>(reader.take_integer(option, 0, 4294967295LL));
        } else if (option == "hills") {
            options.hills_per_player = static_cast<int>(reader.take_integer(option, 1, 9));
        } else {
            throw UsageError("unknown option --" + option);
        }
    }
    if (!players || !rows || !cols) {
        throw UsageError("arena map generate needs --players, --rows and --cols");
    }
    MapData map;
    try {
        map = generate_map(options);
    } catch (const std::invalid_argument& error) {
        throw UsageError(error.what());
    }
    std::cout << "# arena map generate --players " << options.players << " --rows " << options.rows
              << " --cols " << options.cols << " --seed " << options.seed << " --hills "
              << options.hills_per_player << "\n"
              << format_map(map);
    return 0;
}

bool desktop_available() {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return false;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::filesystem::path dir(std::string(dirs.substr(0, colon)));
        if (::access((dir / "xdg-open").c_str(), X_OK) == 0) {
            return true;
        }
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return false;
}

int view_command(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        throw UsageError("usage: arena view GAME_FOLDER");
    }
    const std::filesystem::path page =
        std::filesystem::absolute(std::filesystem::path(args[0]) / "replay.html");
    if (!std::filesystem::exists(page)) {
        std::cerr << "arena: " << page.string() << ": no replay there\n";
        return 1;
    }
    std::cout << page.string() << "\n";
    if (desktop_available()) {
        std::string program = "xdg-open";
        std::string target = page.string();
        char* argv[] = {program.data(), target.data(), nullptr};
        pid_t pid = -1;
        if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    return 0;
}

} // namespace

std::optional<std::filesystem::path> default_map(int players) {
    const auto maps = shipped_maps(players);
    if (maps.empty()) {
        return std::nullopt;
    }
    return maps.front();
}

int run_cli(int argc, char** argv) {
    install_interrupt_handlers();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        args.push_back("play");
    }
    const std::string command = args.front();
    args.erase(args.begin());
    try {
        if (command == "play") {
            return play_command(std::move(args));
        }
        if (command == "tournament") {
            return tournament_command(std::move(args));
        }
        if (command == "map") {
            return map_command(std::move(args));
        }
        if (command == "view") {
            return view_command(args);
        }
        if (command == "help" || command == "--help" || command == "-h") {
            std::cout << kUsage;
            return 0;
        }
        throw UsageError("unknown command \"" + command + "\"\n" + kUsage);
    } catch (const UsageError& error) {
        std::cerr << "arena: " << error.what() << "\n";
        return 2;
    } catch (const MapError& error) {
        std::cerr << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "arena: " << error.what() << "\n";
        return 1;
    }
}

} // namespace arena
