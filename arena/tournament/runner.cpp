// The games of a tournament played; see runner.hpp.

#include "tournament/runner.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <thread>

#include "match/bots.hpp"
#include "match/game.hpp"
#include "match/layout.hpp"
#include "process/child.hpp"
#include "result/result_json.hpp"
#include "util/errno_text.hpp"
#include "util/error.hpp"
#include "util/files.hpp"

namespace arena {

namespace {

// The last line the game's arena wrote, which says why it gave no result.
std::string last_output_line(const std::filesystem::path& folder) {
    std::string text = try_read_file(folder / "arena-output.txt");
    // The line ends at the end go first, or the search below would find the final one and give an
    // empty line: "starting\nno map\n\n" gives "no map". Text without a break is used whole.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const std::size_t start = text.rfind('\n');
    return printable(start == std::string::npos ? text : text.substr(start + 1));
}

// Empties the folder of a game that has no result, so that it starts afresh.
void clear_unfinished(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that does not exist is no error here, so this also serves a game that was never
    // started. Creation is skipped after a failed removal, which keeps the first error for the
    // message.
    std::filesystem::remove_all(folder, error);
    if (!error) {
        std::filesystem::create_directories(folder, error);
    }
    if (error) {
        throw Error::system(folder.string() + ": cannot prepare: " + error.message());
    }
}

// A game whose arena has been started. The entry owns the child process and any reserved user ids,
// so both are let go when it leaves the list of running games.
struct Running {
    std::unique_ptr<ChildProcess> process;
    PlannedGame game;
    // Its place among the games played at once, which gives its bots' cores.
    std::size_t slot;
    // Its bots' user ids, where the run reserved them, held until it ends.
    std::optional<BotUsers> users;
};

} // namespace

GameCheck check_game(const PlannedGame& game, const TournamentPlan& plan) {
    GameCheck check;
    std::error_code error;
    if (!std::filesystem::exists(game.folder, error)) {
        return check;
    }
    const std::filesystem::path file = game.folder / kResultName;
    // symlink_status does not follow a link, so a dangling link in the result's place counts as
    // present. The game then goes on to the read below instead of being taken for unfinished,
    // whose folder would be emptied.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
        check.state = GameState::unfinished;
        check.reason = "no " + std::string(kResultName);
        return check;
    }
    // Damaged is assumed until the result has been read, parsed and matched to this game; each way
    // out before that leaves the state as it is and sets the reason.
    check.state = GameState::damaged;
    try {
        GameResult result = parse_result_json(read_arena_file(file), file.string());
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

int default_jobs() {
    // hardware_concurrency may return 0 when the number is not known, and a run needs at least one
    // job.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

Keep default_keep(int games) {
    constexpr int kKeepAllUpTo = 100;
    // A run of 100 games keeps everything, one of 101 just the results.
    return games <= kKeepAllUpTo ? Keep::all : Keep::results;
}

std::vector<PlannedGame> games_to_play(const TournamentPlan& plan,
                                       const std::optional<std::string>& only) {
    std::vector<int> numbers;
    if (only) {
        try {
            numbers = parse_ranges(*only, plan.games);
        } catch (const Error& error) {
            // The message is thrown anew as a usage error with the option in front, so that the
            // user sees which argument was wrong.
            throw Error::usage(std::string("--only: ") + error.what());
        }
    } else {
        for (int n = 1; n <= plan.games; ++n) {
            numbers.push_back(n);
        }
    }
    std::vector<PlannedGame> games;
    games.reserve(numbers.size());
    for (int number : numbers) {
        games.push_back(planned_game(plan, number));
    }
    return games;
}

// An empty list means no pinning, and game_command then passes no --bot-cpus. Four games at once
// with 2 seats need 8 cores: with none asked for, fewer usable cores quietly give up pinning,
// while a list from the user that is too short is an error. The factors are widened before they
// are multiplied, so the product is not formed in int.
CoreList pinned_cores(const std::optional<std::string>& asked, int jobs, int seats) {
    const auto needed = static_cast<std::size_t>(jobs) * static_cast<std::size_t>(seats);
    if (asked && *asked == "none") {
        return {};
    }
    if (!asked) {
        CoreList usable = usable_cores();
        return usable.size() >= needed ? usable : CoreList();
    }
    CoreList cores = read_core_list(*asked, "--bot-cpus");
    if (cores.size() < needed) {
        throw Error::usage("--bot-cpus " + *asked + ": " + std::to_string(cores.size()) +
                           " cores for " + std::to_string(jobs) + " games at once of " +
                           std::to_string(seats) + " bots, which need one each");
    }
    return cores;
}

namespace {

// The kept sandbox's view that each of the games gives a bot, worked out
// once where it is the same for two of them: it names a game's folder only
// where it hides it from the bot, and the games' folders are siblings.
std::vector<std::vector<std::string>> views_in_games(const BotEntry& bot, const Settings& settings,
                                                     const std::filesystem::path& keeper,
                                                     const std::vector<PlannedGame>& games) {
    std::vector<std::vector<std::string>> views;
    for (const PlannedGame& game : games) {
        views.push_back(kept_sandbox_view(bot, settings, keeper, game.folder));
        // Tested when the second view is in: for 50 games whose first two views agree, two are
        // worked out and the result is copied 50 times. If they differ, the size is never 2 again
        // and every game gets a view of its own.
        if (views.size() == 2 && views[0] == views[1]) {
            return std::vector<std::vector<std::string>>(games.size(), views[0]);
        }
    }
    return views;
}

} // namespace

FirstViews first_games_views(std::vector<PlannedGame> first, const Settings& settings) {
    // The returned function owns its games and settings, so it may be called after the arguments
    // of this call are gone.
    return [first = std::move(first), settings](const std::filesystem::path& keeper) {
        const std::filesystem::path here = std::filesystem::current_path();
        // Each bot as its games name it, in the games it plays, one per seat.
        std::vector<std::pair<std::string, std::vector<PlannedGame>>> seats;
        for (const PlannedGame& game : first) {
            for (const std::string& seat : game.seats) {
                // A linear search keeps the bots in the order in which the games first name them.
                // A bot in two seats of one game gets that game twice, as it needs a view for each
                // seat.
                const auto same = std::find_if(seats.begin(), seats.end(),
                                               [&](const auto& one) { return one.first == seat; });
                (same == seats.end() ? seats.emplace_back(seat, std::vector<PlannedGame>()).second
                                     : same->second)
                    .push_back(game);
            }
        }
        std::vector<KeptViews> all;
        for (const auto& [seat, games] : seats) {
            std::vector<std::vector<std::string>> views;
            try {
                views = views_in_games(resolve_bot(seat, here), settings, keeper, games);
            } catch (const Error&) {
                // A bot whose views cannot be worked out is passed over, and the others still get
                // theirs.
                continue;
            }
            for (std::vector<std::string>& view : views) {
                // Equal views are merged across bots as well as games: two bots with the same view
                // in 3 games each give one entry with a count of 6.
                const auto same = std::find_if(
                    all.begin(), all.end(), [&](const KeptViews& one) { return one.view == view; });
                if (same == all.end()) {
                    all.push_back({std::move(view), 1});
                } else {
                    ++same->count;
                }
            }
        }
        return all;
    };
}

int most_seats(const TournamentPlan& plan) {
    // The result is the size of the largest map, so maps for 2 and 4 players give 4; a plan
    // without maps gives 0.
    int seats = 0;
    for (const PlanMap& map : plan.maps) {
        seats = std::max(seats, map.players);
    }
    return seats;
}

std::vector<std::string> game_command(const TournamentPlan& plan, const PlannedGame& game,
                                      const RunOptions& options, const CoreList& bot_cores,
                                      std::optional<uid_t> first_user) {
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
    if (!bot_cores.empty()) {
        argv.insert(argv.end(), {"--bot-cpus", core_list_text(bot_cores)});
    }
    if (first_user) {
        // Just the first id is passed on; start_waiting reserves as many as the game has seats.
        argv.insert(argv.end(), {"--bot-users", std::to_string(*first_user)});
    }
    argv.insert(argv.end(), plan.settings.begin(), plan.settings.end());
    argv.push_back("--seed");
    argv.push_back(std::to_string(game.seed));
    // Everything after the two dashes is a bot, so the options must all be added before this
    // point.
    argv.push_back("--");
    argv.insert(argv.end(), game.seats.begin(), game.seats.end());
    return argv;
}

namespace {

// One run of games: those waiting to start, those running, and the counts.
// Games still running when the run stops end with their objects.
class GameRun {
public:
    // The plan, the options and the callback are kept by reference and must outlive the object.
    // jobs must be at least 1, as it divides the cores: 10 cores for 4 jobs give each slot 2.
    GameRun(const TournamentPlan& plan, const RunOptions& options, const OutcomeFn& outcome,
            int total)
        : plan_(plan), options_(options), outcome_(outcome),
          slot_cores_(split_cores(options.cores, static_cast<std::size_t>(options.jobs),
                                  options.cores.size() / static_cast<std::size_t>(options.jobs))),
          slot_taken_(static_cast<std::size_t>(options.jobs), false) {
        counts_.total = total;
    }

    // Reports the games done or damaged before the run; the others wait.
    void queue(const std::vector<PlannedGame>& games) {
        // The callback may end the run during this loop; the games after that are neither reported
        // nor queued.
        for (std::size_t g = 0; g < games.size() && going_; ++g) {
            PlannedGame game = games[g];
            GameCheck check = check_game(game, plan_);
            if (check.state == GameState::done) {
                // A game done earlier counts as skipped and, through report, as done too. The
                // false at the end of the outcome marks a game that this run did not play; ended
                // gives true.
                ++counts_.skipped;
                report({std::move(game), std::move(check.result), "", false});
            } else if (check.state == GameState::damaged) {
                // Counted as failed without being played, since starting it would empty the folder
                // and lose what is there.
                report({std::move(game), std::nullopt, check.reason + " (left as it is)", false});
            } else {
                waiting_.push_back(std::move(game));
            }
        }
    }

    // False as soon as the callback asks to stop, even with games still running, or when nothing
    // waits and nothing runs.
    bool going() const { return going_ && (!waiting_.empty() || !running_.empty()); }
    const RunCounts& counts() const { return counts_; }

    void start_waiting() {
        while (going_ && static_cast<int>(running_.size()) < options_.jobs && !waiting_.empty()) {
            PlannedGame game = std::move(waiting_.front());
            waiting_.pop_front();
            // Fewer games run than there are jobs, so a free slot exists here.
            const std::size_t slot = free_slot();
            try {
                std::optional<BotUsers> users;
                SpawnOptions spawn;
                if (options_.reserves_bot_users) {
                    // Inside the try, so that a reservation that fails is reported for this game
                    // like any other failed start.
                    users = BotUsers::reserve(static_cast<int>(game.seats.size()));
                    spawn.extra_descriptors = {users->hold()};
                }
                spawn.argv =
                    game_command(plan_, game, options_,
                                 slot < slot_cores_.size() ? slot_cores_[slot] : CoreList(),
                                 users ? std::optional(users->first()) : std::nullopt);
                // A game's arena ends its own bots when it is told to stop.
                spawn.stop_signal = SIGTERM;
                spawn.output_file = game.folder / "arena-output.txt";
                // Must come before the spawn, as the child's output file lies in this folder and
                // would otherwise be removed with it.
                clear_unfinished(game.folder);
                auto process = std::make_unique<ChildProcess>(ChildProcess::spawn(spawn));
                // The game is moved away after the spawn has succeeded, so the handler below still
                // has it whole when a step before this one throws.
                running_.push_back({std::move(process), std::move(game), slot, std::move(users)});
                slot_taken_[slot] = true;
                ++counts_.running;
            } catch (const std::runtime_error& error) {
                // Slot and running count have not been touched at this point, so the loop goes on
                // with the next waiting game in the same slot.
                report({std::move(game), std::nullopt, error.what(), false});
            }
        }
    }

    // Reports the games whose arena has ended; false when none had.
    bool collect_ended() {
        bool any_ended = false;
        // When the callback ends the run, the loop stops at once and leaves the remaining games in
        // the list. There is no increment in the header, because erase already returns the next
        // entry.
        for (auto it = running_.begin(); going_ && it != running_.end();) {
            const std::optional<ExitInfo> exit = it->process->peek_exit();
            if (!exit) {
                ++it;
                continue;
            }
            report(ended(*it, *exit));
            // The slot is read from the entry, so it must be freed before the erase.
            slot_taken_[it->slot] = false;
            it = running_.erase(it);
            any_ended = true;
        }
        return any_ended;
    }

    // Sleeps until the arena of a running game ends.
    void wait_for_an_exit() const {
        // When every start has failed, nothing runs. all_of is true for an empty list, so poll
        // would be called without a time limit and nothing to wake it.
        if (running_.empty()) {
            return;
        }
        std::vector<pollfd> exits;
        for (const Running& game : running_) {
            exits.push_back({game.process->exit_fd(), POLLIN, 0});
        }
        // Where the system offers no exit descriptor, the games are looked at
        // again every few milliseconds.
        const bool each_has_one =
            std::all_of(exits.begin(), exits.end(), [](const pollfd& fd) { return fd.fd >= 0; });
        // -1 waits without limit, 10 is in milliseconds. poll passes over negative descriptors,
        // which is why a single one already calls for the short wait. An interrupted wait is no
        // error: the caller's loop looks at the games again.
        if (::poll(exits.data(), exits.size(), each_has_one ? -1 : 10) < 0 && errno != EINTR) {
            throw Error::system(std::string("cannot wait for the games: ") + errno_text(errno));
        }
    }

private:
    void report(GameOutcome&& ended) {
        // The presence of a result alone decides between done and failed. The counts are raised
        // before the callback runs, so it sees this game included.
        if (ended.result) {
            ++counts_.done;
        } else {
            ++counts_.failed;
        }
        // After the callback has returned false it is not called again, so the run cannot be
        // resumed by a later true. Without a callback the run goes through all its games.
        if (going_ && outcome_) {
            going_ = outcome_(ended, counts_);
        }
    }

    GameOutcome ended(Running& game, const ExitInfo& exit) {
        // Whatever is left of the game's process group is killed before its result is read and its
        // slot goes to another game.
        game.process->kill_group();
        --counts_.running;
        ++counts_.played;
        // The folder decides, not the exit status: an arena that ended badly but left a matching
        // result counts as done. The status and the last line of output merely explain a failure.
        GameCheck check = check_game(game.game, plan_);
        std::string failure;
        if (check.state != GameState::done) {
            const std::string said = last_output_line(game.game.folder);
            failure = check.reason + "; its arena ended (" + exit.describe() + ")" +
                      (said.empty() ? "" : ": " + said);
        }
        // check_game sets the result for a done game and no other, so a failed one arrives at
        // report without a result.
        return {std::move(game.game), std::move(check.result), failure, true};
    }

    std::size_t free_slot() const {
        // Gives the lowest free slot; with none free it would give the number of slots, so the
        // caller must make sure that one is.
        return static_cast<std::size_t>(std::find(slot_taken_.begin(), slot_taken_.end(), false) -
                                        slot_taken_.begin());
    }

    const TournamentPlan& plan_;
    const RunOptions& options_;
    const OutcomeFn& outcome_;
    // Indexed by slot. A slot past the end of the list gets no cores of its own, and its bots are
    // not pinned.
    std::vector<CoreList> slot_cores_;
    // As many entries are true as there are running games, since both change together on start and
    // on collection.
    std::vector<bool> slot_taken_;
    RunCounts counts_;
    bool going_ = true;
    std::deque<PlannedGame> waiting_;
    std::vector<Running> running_;
};

} // namespace

RunCounts run_games(const TournamentPlan& plan, const std::vector<PlannedGame>& games,
                    const RunOptions& options, const OutcomeFn& outcome) {
    GameRun run(plan, options, outcome, static_cast<int>(games.size()));
    // Games settled earlier are reported here, before the first new one starts.
    run.queue(games);
    while (run.going()) {
        run.start_waiting();
        // If a game ended, its slot is filled again before the run sleeps; waiting at once would
        // leave it idle until another game ends.
        if (!run.collect_ended()) {
            run.wait_for_an_exit();
        }
    }
    return run.counts();
}

} // namespace arena
