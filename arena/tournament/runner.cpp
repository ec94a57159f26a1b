#include "tournament/runner.hpp"

#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>
#include <thread>

#include "process/child.hpp"
#include "result/result_json.hpp"
#include "util/error.hpp"
#include "util/files.hpp"

namespace arena {

namespace {

// The last line the game's arena wrote, which says why it gave no result.
std::string last_output_line(const std::filesystem::path& folder) {
    std::string text = try_read_file(folder / "arena-output.txt");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const std::size_t start = text.rfind('\n');
    return printable(start == std::string::npos ? text : text.substr(start + 1));
}

// Empties the folder of a game that has no result, so that it starts afresh.
void clear_unfinished(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!error) {
        std::filesystem::create_directories(folder, error);
    }
    if (error) {
        throw Error::system(folder.string() + ": cannot prepare: " + error.message());
    }
}

struct Running {
    std::unique_ptr<ChildProcess> process;
    PlannedGame game;
};

} // namespace

GameCheck check_game(const PlannedGame& game, const TournamentPlan& plan) {
    GameCheck check;
    std::error_code error;
    if (!std::filesystem::exists(game.folder, error)) {
        return check;
    }
    const std::filesystem::path file = game.folder / "result.json";
    if (!std::filesystem::exists(file, error)) {
        check.state = GameState::unfinished;
        check.reason = "no result.json";
        return check;
    }
    check.state = GameState::damaged;
    try {
        GameResult result = parse_result_json(read_file(file), file.string());
        if (const auto mismatch = result_mismatch(result, game, plan)) {
            check.reason = file.string() + ": not this game: " + *mismatch;
            return check;
        }
        check.state = GameState::done;
        check.result = std::move(result);
    } catch (const Error& bad) {
        check.reason = bad.what();
    }
    return check;
}

std::vector<std::string> game_command(const TournamentPlan& plan, const PlannedGame& game,
                                      const RunOptions& options) {
    std::vector<std::string> argv = {options.arena.string(),
                                     "play",
                                     "--map",
                                     game.map,
                                     "--out",
                                     game.folder.string(),
                                     "--tournament",
                                     plan.id,
                                     "--game",
                                     std::to_string(game.number),
                                     "--keep",
                                     keep_name(options.keep)};
    argv.insert(argv.end(), options.play_options.begin(), options.play_options.end());
    argv.insert(argv.end(), plan.settings.begin(), plan.settings.end());
    argv.push_back("--seed");
    argv.push_back(std::to_string(game.seed));
    argv.push_back("--");
    argv.insert(argv.end(), game.seats.begin(), game.seats.end());
    return argv;
}

RunCounts run_games(const TournamentPlan& plan, const std::vector<PlannedGame>& games,
                    const RunOptions& options, const OutcomeFn& outcome) {
    RunCounts counts;
    counts.total = static_cast<int>(games.size());
    bool going = true;
    const auto report = [&](GameOutcome&& ended) {
        if (ended.result) {
            ++counts.done;
        } else {
            ++counts.failed;
        }
        if (going && outcome) {
            going = outcome(ended, counts);
        }
    };
    std::deque<PlannedGame> waiting;
    for (std::size_t g = 0; g < games.size() && going; ++g) {
        PlannedGame game = games[g];
        GameCheck check = check_game(game, plan);
        if (check.state == GameState::done) {
            ++counts.skipped;
            report({std::move(game), std::move(check.result), "", false});
        } else if (check.state == GameState::damaged) {
            report({std::move(game), std::nullopt, check.reason + " (left as it is)", false});
        } else {
            waiting.push_back(std::move(game));
        }
    }
    // Games still running when the run stops end with their objects.
    std::vector<Running> running;
    while (going && (!waiting.empty() || !running.empty())) {
        while (going && static_cast<int>(running.size()) < options.jobs && !waiting.empty()) {
            PlannedGame game = std::move(waiting.front());
            waiting.pop_front();
            SpawnOptions spawn;
            spawn.argv = game_command(plan, game, options);
            // A game's arena ends its own bots when it is told to stop.
            spawn.stop_signal = SIGTERM;
            spawn.output_file = game.folder / "arena-output.txt";
            try {
                clear_unfinished(game.folder);
                auto process = std::make_unique<ChildProcess>(ChildProcess::spawn(spawn));
                running.push_back({std::move(process), std::move(game)});
                ++counts.running;
            } catch (const std::runtime_error& error) {
                report({std::move(game), std::nullopt, error.what(), false});
            }
        }
        bool any_ended = false;
        for (auto it = running.begin(); going && it != running.end();) {
            const std::optional<ExitInfo> exit = it->process->peek_exit();
            if (!exit) {
                ++it;
                continue;
            }
            it->process->kill_group();
            --counts.running;
            ++counts.played;
            GameCheck check = check_game(it->game, plan);
            std::string failure;
            if (check.state != GameState::done) {
                const std::string said = last_output_line(it->game.folder);
                failure = check.reason + "; its arena ended (" + exit->describe() + ")" +
                          (said.empty() ? "" : ": " + said);
            }
            report({std::move(it->game), std::move(check.result), failure, true});
            it = running.erase(it);
            any_ended = true;
        }
        if (!any_ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return counts;
}

} // namespace arena
