/*
 * Turns tournament options into one command per game, runs those commands as child processes, and
 * reads their results back into a table of bots. The steps are tied together by the game folders
 * rather than by shared state: the plan passes each folder as --out, the run looks there for
 * result.json, and collecting reads such files from the folders it is given. Collecting therefore
 * works just as well on folders of earlier runs. Games that fail are counted, and unreadable
 * results are listed as problems, while the rest carry on.
 */
#include "tournament/tournament.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

#include "config/settings.hpp"
#include "map/map.hpp"
#include "process/child.hpp"
#include "result/result_json.hpp"
#include "util/files.hpp"

namespace arena {

// Pads to the digits of the total, at least three, so that folder names sort in game order: the
// seventh game is game-007 of 20 and game-0007 of 1500. The index must be below total, or the
// number could outgrow the width.
static std::string game_folder_name(int index, int total) {
    const int width = std::max<int>(3, static_cast<int>(std::to_string(total).size()));
    std::string number = std::to_string(index + 1);
    return "game-" + std::string(static_cast<std::size_t>(width) - number.size(), '0') + number;
}

// Needs at least one map and one bot when there are games to plan, as both counts are divisors
// below.
std::vector<PlannedGame> plan_tournament(const TournamentOptions& options,
                                         const std::filesystem::path& arena_executable) {
    std::vector<int> seats;
    std::vector<std::string> map_paths;
    for (const std::string& file : options.map_files) {
        seats.push_back(load_map(file).players);
        map_paths.push_back(std::filesystem::absolute(file).lexically_normal().string());
    }
    const int maps = static_cast<int>(map_paths.size());
    const int bots = static_cast<int>(options.bots.size());
    std::vector<PlannedGame> games;
    for (int g = 0; g < options.games; ++g) {
        // The map changes with every game, the seating after each pass over the maps, and the seed
        // once every map has had every rotation. With 2 maps and 3 bots, game 7 gets map 1,
        // rotation 0 and the base seed plus 1.
        const int map = g % maps;
        const int rotation = (g / maps) % bots;
        Settings settings = options.settings;
        settings.seed = options.settings.seed + static_cast<std::uint32_t>(g / (maps * bots));
        PlannedGame game;
        game.index = g;
        game.folder = std::filesystem::absolute(options.folder / game_folder_name(g, options.games))
                          .lexically_normal();
        game.argv = {arena_executable.string(),
                     "play",
                     "--map",
                     map_paths[static_cast<std::size_t>(map)],
                     "--out",
                     game.folder.string()};
        for (const std::string& option : settings_as_options(settings)) {
            game.argv.push_back(option);
        }
        game.argv.push_back("--");
        for (int seat = 0; seat < seats[static_cast<std::size_t>(map)]; ++seat) {
            // Wraps around the bot list: 3 bots on 4 seats with rotation 1 sit as 1, 2, 0, 1. With
            // fewer seats than bots some sit out, and later rotations bring them in.
            game.argv.push_back(options.bots[static_cast<std::size_t>((seat + rotation) % bots)]);
        }
        games.push_back(std::move(game));
    }
    return games;
}

// Fills the free slots, looks once at each running game, and repeats until every game has ended or
// failed to start. Returns how many failed.
int run_planned_games(const std::vector<PlannedGame>& games, int jobs, const GameDoneFn& done) {
    struct Running {
        std::unique_ptr<ChildProcess> process;
        // Points into games, which must stay unchanged until the run returns.
        const PlannedGame* game;
    };
    std::vector<Running> running;
    std::size_t next = 0;
    int finished = 0;
    int failed = 0;
    const int total = static_cast<int>(games.size());
    while (finished < total) {
        while (static_cast<int>(running.size()) < jobs && next < games.size()) {
            const PlannedGame& game = games[next++];
            // The folder has to exist before the child starts, as its output file lies inside it.
            std::filesystem::create_directories(game.folder);
            SpawnOptions spawn;
            spawn.argv = game.argv;
            // A game arena ends its own bots when it is told to stop.
            spawn.stop_signal = SIGTERM;
            spawn.output_file = game.folder / "arena-output.txt";
            try {
                running.push_back(
                    {std::make_unique<ChildProcess>(ChildProcess::spawn(spawn)), &game});
            } catch (const std::runtime_error&) {
                // A game that cannot be started is counted as finished too, or the outer loop
                // would never end. It takes no slot and is not tried again.
                ++failed;
                ++finished;
            }
        }
        bool any_done = false;
        for (auto it = running.begin(); it != running.end();) {
            const std::optional<ExitInfo> exit = it->process->peek_exit(0);
            if (!exit) {
                ++it;
                continue;
            }
            // A game that a bot left is a played game all the same.
            if (exit->signalled || (exit->code != 0 && exit->code != kExitBotLeft) ||
                !std::filesystem::exists(it->game->folder / "result.json")) {
                // A normal exit code is not enough: a game that left no result.json counts as
                // failed as well.
                ++failed;
            }
            // Has to come before the erase, which destroys the process object.
            it->process->kill_group();
            it = running.erase(it);
            ++finished;
            any_done = true;
        }
        // Called once per sweep, not per game: three games that end in the same sweep bring one
        // call with finished already raised by 3.
        if (any_done && done) {
            done(finished, static_cast<int>(running.size()), total);
        }
        // Waits only when nothing ended, so a freed slot is refilled at once.
        if (!any_done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return failed;
}

std::vector<GameResult> collect_results(const std::vector<std::filesystem::path>& folders,
                                        std::vector<std::string>& problems) {
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        // A folder with its own result.json is taken as a single game and not searched any deeper.
        if (std::filesystem::is_regular_file(folder / "result.json", error)) {
            files.push_back(folder / "result.json");
            continue;
        }
        if (!std::filesystem::is_directory(folder, error)) {
            problems.push_back(folder.string() + ": no such folder");
            continue;
        }
        // Stops at the first error, which is reported below; the files found until then are kept.
        for (std::filesystem::recursive_directory_iterator it(folder, error), end;
             !error && it != end; it.increment(error)) {
            if (it->is_regular_file() && it->path().filename() == "result.json") {
                files.push_back(it->path());
            }
        }
        if (error) {
            problems.push_back(folder.string() + ": " + error.message());
        }
    }
    // Sorting fixes the order of the results and puts equal paths side by side for unique. Giving
    // both "t" and "t/game-001" thus counts that game once.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    std::vector<GameResult> results;
    for (const std::filesystem::path& file : files) {
        try {
            results.push_back(parse_result_json(read_file(file), file.string()));
        } catch (const std::runtime_error& error) {
            // A file that cannot be read or parsed costs only its own result.
            problems.push_back(error.what());
        }
    }
    return results;
}

// Counts by seat: a bot on two seats of one game, ranked 1 and 4, gets 2 games, 1 win and a mean
// rank of 2.5. A shared first place is a win for each seat that has it.
std::vector<BotSummary> summarize(const std::vector<GameResult>& results) {
    std::map<std::string, BotSummary> by_bot;
    for (const GameResult& result : results) {
        for (const PlayerResult& player : result.players) {
            BotSummary& summary = by_bot[player.bot];
            summary.bot = player.bot;
            summary.name = player.name;
            ++summary.games;
            summary.wins += player.rank == 1 ? 1 : 0;
            summary.mean_rank += player.rank;
            summary.mean_score += player.score;
            summary.timeouts += player.status == BotStatus::timeout ? 1 : 0;
            summary.crashes +=
                (player.status == BotStatus::crashed || player.status == BotStatus::exited ||
                 player.status == BotStatus::flooded)
                    ? 1
                    : 0;
            summary.ignored_orders += player.ignored_orders;
        }
    }
    std::vector<BotSummary> table;
    for (auto& [bot, summary] : by_bot) {
        summary.mean_rank /= summary.games;
        summary.mean_score /= summary.games;
        table.push_back(summary);
    }
    // Lowest mean rank first; equal ones stay in the key order that the map gave them.
    std::stable_sort(table.begin(), table.end(), [](const BotSummary& a, const BotSummary& b) {
        return a.mean_rank < b.mean_rank;
    });
    return table;
}

} // namespace arena
