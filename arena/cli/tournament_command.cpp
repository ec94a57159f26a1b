#include "cli/commands.hpp"

#include <algorithm>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>

#include "cli/options.hpp"
#include "cli/steps.hpp"
#include "cli/tables.hpp"
#include "cli/watching.hpp"
#include "match/bots.hpp"
#include "tournament/tournament.hpp"
#include "util/files.hpp"

namespace arena {

namespace {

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

} // namespace

int tournament_command(std::vector<std::string> args) {
    if (asks_for_help(args)) {
        std::cout << kTournamentUsage << kTournamentWatchHelp << kSettingsHelp;
        return 0;
    }
    ArgReader reader(std::move(args));
    TournamentOptions options;
    bool plan = false;
    bool collect = false;
    std::optional<int> games;
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::optional<std::string> folder;
    WatchChoice watch;
    std::vector<std::string> words;
    while (!reader.done()) {
        if (take_words(reader, words)) {
            continue;
        }
        const std::string option = reader.take_option();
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
        } else if (read_watch_option(option, reader, watch, false)) {
            continue;
        } else if (!read_setting_option(option, reader, options.settings)) {
            throw UsageError("unknown option --" + option + " (see arena tournament --help)");
        }
    }
    if (watch.serve && (plan || collect)) {
        throw UsageError(
            "--watch shows games played here; it goes with neither --plan nor --collect");
    }
    if (collect) {
        if (words.empty()) {
            throw UsageError("--collect needs one or more folders");
        }
        std::vector<std::filesystem::path> folders(words.begin(), words.end());
        std::vector<std::string> problems;
        const std::vector<GameResult> results = collect_results(folders, problems);
        print_problems(problems);
        std::cout << tournament_table(summarize(results), static_cast<int>(results.size()));
        return problems.empty() && !results.empty() ? 0 : 1;
    }
    if (words.empty()) {
        words = default_bots();
    }
    if (words.size() < 2) {
        throw UsageError("a tournament needs at least 2 bots");
    }
    // Every game runs the bots as they are meant here, wherever it is played.
    for (const BotEntry& bot : resolve_bots(words)) {
        options.bots.push_back(bot.portable);
    }
    if (options.map_files.empty()) {
        for (const auto& path : shipped_maps_or_refuse(static_cast<int>(options.bots.size()))) {
            options.map_files.push_back(path.string());
        }
    }
    options.games =
        games.value_or(static_cast<int>(options.map_files.size() * options.bots.size()));
    options.folder = folder ? std::filesystem::path(*folder) : fresh_folder("tournament-");
    std::vector<PlannedGame> planned = plan_tournament(options, arena_directory() / "arena");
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
    std::unique_ptr<WatchServer> server;
    if (watch.serve) {
        // Every game writes its live trace, which the page follows.
        WatchOptions shown{options.folder, true, {}, watch.port};
        for (PlannedGame& game : planned) {
            game.argv.insert(std::find(game.argv.begin(), game.argv.end(), "play") + 1, "--live");
            shown.planned.push_back(game.folder.filename().string());
        }
        std::filesystem::create_directories(options.folder);
        server = serve_watch(std::move(shown));
    }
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
    print_problems(problems);
    if (failed > 0) {
        std::cerr << "arena: " << failed
                  << " games gave no result; see arena-output.txt in their folders\n";
    }
    std::cout << tournament_table(summarize(results), static_cast<int>(results.size()))
              << std::flush;
    if (server) {
        close_watch(*server);
    }
    return failed == 0 && problems.empty() ? 0 : 1;
}

} // namespace arena
