// The league runner; see runner.hpp.

#include "league/runner.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <poll.h>
#include <set>
#include <thread>
#include <unistd.h>

#include "league/matchmaking.hpp"
#include "league/refit.hpp"
#include "process/child.hpp"
#include "result/result_json.hpp"
#include "util/files.hpp"
#include "util/format_text.hpp"

namespace arena {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Games in a row that failed before a run gives up.
constexpr int kMostFailuresInRow = 10;
// How often the bots are read again for changes made meanwhile.
constexpr std::chrono::milliseconds kBotsCheck{250};

// Atomic because the signal handler writes it while the run reads it.
std::atomic<int> interrupts{0};

void count_interrupt(int signal) {
    // SIGTERM and SIGHUP end the games at once, as a second Ctrl-C does.
    interrupts += signal == SIGINT ? 1 : 2;
}

// Counts Ctrl-C (and ends the run at SIGTERM or SIGHUP) while a run lasts,
// instead of letting the signal end the arena.
class InterruptCounter {
public:
    // Starts the count afresh, since the counter outlives a run, and keeps the earlier actions so
    // that the destructor can put them back.
    InterruptCounter() {
        interrupts = 0;
        struct sigaction action {};
        action.sa_handler = count_interrupt;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &action, &previous_[i]);
        }
    }
    ~InterruptCounter() {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
    InterruptCounter(const InterruptCounter&) = delete;
    InterruptCounter& operator=(const InterruptCounter&) = delete;
    int count() const { return interrupts; }

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> previous_{};
};

// Trailing line ends are dropped first, so that "a\nb\n" gives b and not an empty line.
std::string last_line(const fs::path& file) {
    std::string text = try_read_file(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const std::size_t start = text.rfind('\n');
    return printable(start == std::string::npos ? text : text.substr(start + 1));
}

// Host, process id and a piece of the clock, parted by colons; the clock tells apart two runners
// that got the same process id. keep_leases reads the host back as the part before the first
// colon. The array starts zeroed and its last byte is not offered, so the name always ends.
std::string runner_id() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::string(host) + ":" + std::to_string(::getpid()) + ":" +
           std::to_string(std::chrono::system_clock::now().time_since_epoch().count() % 1000000);
}

struct Running {
    std::unique_ptr<ChildProcess> process;
    LeagueGame game;
};

// One run of the league, driven by one thread, with only the fits on another. Records flow from
// the store through poll_records to the matchmaker and the refitter, and fits come back through
// publish_fit to steer the next choice. A claimed game is counted at once, so that the next choice
// already sees it, and its id stays in own_ so that its record is not counted a second time when
// read back. A game that fails or is given up is taken out of the count again.
class Runner {
public:
    // The initialisers lean on the order of the members: store_ has to exist before info_ is read
    // from it, and info_ before the matchmaker gets its maps.
    Runner(League& league, const LeagueRunOptions& options, const LeagueRunEvents& events)
        : league_(league), store_(league.store()), options_(options), events_(events),
          id_(runner_id()), info_(store_.info()), matchmaker_(map_players(info_.settings)) {}

    int run();

private:
    // Keeps the order of the settings, so a map's index means the same in the matchmaker, in a
    // game and in game_command.
    static std::vector<int> map_players(const LeagueSettings& settings) {
        std::vector<int> players;
        for (const LeagueMap& map : settings.maps) {
            players.push_back(map.players);
        }
        return players;
    }

    void note(const std::string& line) const {
        if (events_.note) {
            events_.note(line);
        }
    }

    void load_bots();
    void check_bots(bool now = false);
    void poll_records();
    void publish_fit(bool force);
    bool start_next();
    std::optional<LeagueGame> claim();
    bool recover(const LeagueGame& game);
    void spawn(const LeagueGame& game);
    std::vector<std::string> game_command(const LeagueGame& game) const;
    bool reap();
    void finish(Running& running, const ExitInfo& exit);
    void fail(const LeagueGame& game, const std::string& reason);
    void abandon();
    void keep_leases();
    // Waits a while for a game's arena to end, or for nothing when none runs.
    void wait_for_an_end() const;
    void report() const;
    // Games in progress count as played: with a limit of 10, 7 played and 3 running, none is
    // started. Should one of the three fail, the sum falls to 9 and another takes its place.
    bool limit_reached() const {
        return options_.games && played_ + static_cast<int>(running_.size()) >= *options_.games;
    }
    GameChoice choice_of(const LeagueGame& game) const { return {game.map, game.seats}; }

    League& league_;
    LeagueStore& store_;
    const LeagueRunOptions& options_;
    const LeagueRunEvents& events_;
    std::string id_;
    LeagueInfo info_;
    std::map<std::int64_t, LeagueBot> bots_;
    Matchmaker matchmaker_;
    Refitter refitter_;
    // The sequence of the last record read, from which poll_records goes on.
    std::int64_t seen_ = 0;
    // The sequence of the last fit written to the store, whereas fitted_ is that of the last one
    // handed to the matchmaker.
    std::int64_t stored_fit_ = 0;
    // Below any sequence, so that even a fit of no games, with sequence 0, is handed on once.
    std::int64_t fitted_ = -1;
    // Games this runner claimed and counted, until their record is read back.
    std::set<std::int64_t> own_;
    std::vector<Running> running_;
    int played_ = 0;
    int failed_ = 0;
    int failures_in_row_ = 0;
    std::string last_failure_;
    Clock::time_point last_bots_check_{};
    Clock::time_point last_renewal_{};
};

// Replaces the known bots and the active list together, so a choice never mixes old and new.
// Changes are noted by comparing with the bots known before; at the first load there are none, so
// nobody is reported as joining.
void Runner::load_bots() {
    std::map<std::int64_t, LeagueBot> bots;
    std::vector<std::int64_t> active;
    for (LeagueBot& bot : store_.bots()) {
        const auto before = bots_.find(bot.id);
        if (before != bots_.end() && before->second.suspended.empty() && !bot.suspended.empty()) {
            note("bot " + bot.name + " " + bot.suspended);
        }
        if (before == bots_.end() && !bots_.empty()) {
            note("bot " + bot.name + " joins the league");
        }
        if (bot.active()) {
            active.push_back(bot.id);
        }
        bots.emplace(bot.id, std::move(bot));
    }
    bots_ = std::move(bots);
    matchmaker_.set_active(std::move(active));
    info_.bots_version = store_.info().bots_version;
    last_bots_check_ = Clock::now();
}

// Compares only the version of the bots and reads them all again when it differs. With now set it
// looks without regard to the interval, for use right after records were made.
void Runner::check_bots(bool now) {
    if (!now && Clock::now() - last_bots_check_ < kBotsCheck) {
        return;
    }
    const LeagueInfo info = store_.info();
    last_bots_check_ = Clock::now();
    if (info.bots_version != info_.bots_version) {
        load_bots();
    }
}

void Runner::poll_records() {
    const std::vector<RecordedGame> games = store_.recorded_since(seen_);
    for (const RecordedGame& game : games) {
        // A game in own_ was counted when it was claimed, so reading its record only removes the
        // id. Any other game, from another runner or an earlier run, is counted here.
        if (own_.erase(game.id) == 0) {
            GameChoice choice{game.map, {}};
            for (const RecordedGame::Seat& seat : game.seats) {
                choice.seats.push_back(seat.bot);
            }
            matchmaker_.count(choice);
        }
        seen_ = game.sequence;
    }
    // Own games go to the refitter as well: they are fitted from their records, not when they are
    // claimed.
    refitter_.add(games);
}

// With force the fit is made here, on this thread, and covers every game added; otherwise the
// background thread's latest is taken as it is, and nothing happens if it is the one already in
// use.
void Runner::publish_fit(bool force) {
    const LeagueFit fit = force ? refitter_.fit_now() : refitter_.latest();
    if (!fit.view || fit.sequence == fitted_) {
        return;
    }
    fitted_ = fit.sequence;
    matchmaker_.set_fit(fit.view);
    // Without force, a fit no newer than the one last stored still guides the choice but is not
    // written again.
    if (fit.sequence > stored_fit_ || force) {
        std::map<std::int64_t, Rating> ratings;
        for (const auto& [bot, player] : fit.view->player) {
            ratings[bot] = fit.view->fit.ratings[player];
        }
        store_.store_fit(ratings, fit.sequence);
        stored_fit_ = fit.sequence;
    }
}

FoundGame read_checked(const fs::path& folder, const std::string& uid, const LeagueGame& game) {
    return find_game_result(folder, uid, game);
}

// A game claimed after another runner left it: its result may be in the
// folder it was played in. True when it was recorded from there.
bool Runner::recover(const LeagueGame& game) {
    // A game without an earlier folder was not begun by anyone, so there is nothing to look for.
    if (game.earlier_folder.empty()) {
        return false;
    }
    const FoundGame found =
        read_checked(league_.folder() / game.earlier_folder, league_.uid(), game);
    if (!found.result) {
        // Without a valid result the remains are of no use. The removal may fail quietly, and the
        // game is then played from the start.
        std::error_code error;
        fs::remove_all(league_.folder() / game.earlier_folder, error);
        return false;
    }
    // Counted and marked as own before recording, as a claimed game is, so poll_records does not
    // count it again. The answer is true even if the store did not take the record, since the game
    // needs no playing either way.
    own_.insert(game.id);
    matchmaker_.count(choice_of(game));
    if (store_.record(game, *found.result, game.earlier_folder)) {
        note("game " + std::to_string(game.id) +
             " was finished by a runner that stopped; its "
             "result is recorded now");
    }
    return true;
}

// Games left waiting come before new ones. Each is either recovered from its folder, handed back
// to be played, or recorded as failed, and the loop goes on until one is playable or none is left.
// Only then does the matchmaker choose. Nothing is returned when it has no choice, with fewer than
// two active bots.
std::optional<LeagueGame> Runner::claim() {
    for (;;) {
        std::optional<LeagueGame> waiting = store_.claim_waiting(id_, options_.lease_ms);
        if (!waiting) {
            break;
        }
        if (recover(*waiting)) {
            continue;
        }
        const bool playable =
            std::all_of(waiting->seats.begin(), waiting->seats.end(), [&](auto b) {
                const auto bot = bots_.find(b);
                return bot != bots_.end() && bot->second.active();
            });
        if (playable) {
            own_.insert(waiting->id);
            matchmaker_.count(choice_of(*waiting));
            return waiting;
        }
        // Nobody is blamed, and there is no count to take back because the game was not yet
        // counted.
        store_.record_failure(*waiting, "not played: a bot of it was retired or suspended", {});
    }
    const std::optional<GameChoice> choice = matchmaker_.choose();
    if (!choice) {
        return std::nullopt;
    }
    // The store makes the game from the choice, so its id is known only now and can be marked as
    // own only after this call.
    LeagueGame game = store_.claim_new(choice->map, choice->seats, id_, options_.lease_ms);
    own_.insert(game.id);
    matchmaker_.count(*choice);
    return game;
}

// Builds the command line of the game's arena. The league's id and the game's number go along
// because find_game_result later accepts a result only if it carries both, and the seed too. A map
// or bot that is not known throws, which spawn turns into a failed game.
std::vector<std::string> Runner::game_command(const LeagueGame& game) const {
    const LeagueSettings& settings = info_.settings;
    std::vector<std::string> argv = {options_.arena.string(),
                                     "play",
                                     "--map",
                                     (league_.folder() / settings.maps.at(game.map).file).string(),
                                     "--out",
                                     (league_.folder() / game.folder).string(),
                                     "--tournament",
                                     league_.uid(),
                                     "--game",
                                     std::to_string(game.id),
                                     "--keep",
                                     settings.keep};
    if (options_.live) {
        argv.push_back("--live");
    }
    // The run's own options come before the league's, and the seed after both.
    argv.insert(argv.end(), options_.play_options.begin(), options_.play_options.end());
    argv.insert(argv.end(), settings.play_options.begin(), settings.play_options.end());
    argv.push_back("--seed");
    argv.push_back(std::to_string(game.seed));
    argv.push_back("--");
    // The bots follow the -- in the order of the seats, which is how each gets the seat the
    // matchmaker chose. Each is one argument, such as alpha=./alpha --fast.
    for (const std::int64_t id : game.seats) {
        const LeagueBot& bot = bots_.at(id);
        argv.push_back(bot.name + "=" + shell_line(league_.command_of(bot)));
    }
    return argv;
}

void Runner::spawn(const LeagueGame& game) {
    const fs::path folder = league_.folder() / game.folder;
    // Whatever goes wrong before the arena runs, from making the folder to an unknown bot, ends as
    // a failed game and not as the end of the run.
    try {
        std::error_code error;
        // Clears what an earlier attempt left, so that an old result.json cannot be read as this
        // game's. A failed removal is passed over, but a folder that cannot be made throws.
        fs::remove_all(folder, error);
        fs::create_directories(folder);
        SpawnOptions spawn;
        spawn.argv = game_command(game);
        // A game's arena ends its own bots when it is told to stop.
        spawn.stop_signal = SIGTERM;
        spawn.output_file = folder / "arena-output.txt";
        running_.push_back({std::make_unique<ChildProcess>(ChildProcess::spawn(spawn)), game});
    } catch (const std::exception& error) {
        fail(game, error.what());
    }
}

bool Runner::start_next() {
    check_bots();
    const std::optional<LeagueGame> game = claim();
    if (!game) {
        return false;
    }
    spawn(*game);
    return true;
}

// Records the failure and undoes what claim did. Bots are blamed by the text alone: a reason that
// contains "alpha=./run" in quotes blames alpha. The opening quote and the equals sign matter,
// since without them a bot named pha would be blamed as well.
void Runner::fail(const LeagueGame& game, const std::string& reason) {
    std::vector<std::int64_t> blamed;
    for (const std::int64_t id : game.seats) {
        const auto bot = bots_.find(id);
        if (bot != bots_.end() && reason.find("\"" + bot->second.name + "=") != std::string::npos) {
            blamed.push_back(id);
        }
    }
    store_.record_failure(game, reason, blamed);
    own_.erase(game.id);
    // The game leaves the tallies, so the bots' counts of maps and seats are as if it had not been
    // claimed.
    matchmaker_.count(choice_of(game), -1);
    ++failed_;
    ++failures_in_row_;
    last_failure_ = reason;
    note("game " + std::to_string(game.id) + " failed: " + reason);
}

// The result file decides, not the way the arena ended: a valid result is recorded whatever the
// exit says. Without one, the exit and the last line of the arena's output go into the reason.
void Runner::finish(Running& running, const ExitInfo& exit) {
    const LeagueGame& game = running.game;
    const fs::path folder = league_.folder() / game.folder;
    const FoundGame found = find_game_result(folder, league_.uid(), game);
    if (!found.result) {
        const std::string said = last_line(folder / "arena-output.txt");
        fail(game, found.reason + "; its arena ended (" + exit.describe() + ")" +
                       (said.empty() ? "" : ": " + said));
        return;
    }
    // Reset as soon as a valid result is found, even if another runner's record came first,
    // because the arena itself has worked.
    failures_in_row_ = 0;
    // On success the id stays in own_ until poll_records reads the record back.
    if (store_.record(game, *found.result, game.folder)) {
        ++played_;
    } else {
        // Another runner took the game over and recorded it first.
        std::error_code error;
        fs::remove_all(folder, error);
        own_.erase(game.id);
        matchmaker_.count(choice_of(game), -1);
        note("game " + std::to_string(game.id) + " was recorded by another runner first");
    }
}

// Handles every game whose arena has ended and tells whether there were any, so that run waits
// only when nothing happened.
bool Runner::reap() {
    bool any = false;
    for (auto it = running_.begin(); it != running_.end();) {
        const std::optional<ExitInfo> exit = it->process->peek_exit();
        if (!exit) {
            ++it;
            continue;
        }
        // The arena has ended, but processes it started may still run in its group. They are ended
        // before the result is read and the folder perhaps removed.
        it->process->kill_group();
        // Moved out before the erase, which would destroy it, and finished only when it no longer
        // counts as running.
        Running ended = std::move(*it);
        it = running_.erase(it);
        finish(ended, *exit);
        any = true;
    }
    if (any) {
        // Reads back the records just made, which clears their ids from own_ and gives the games
        // to the refitter.
        poll_records();
        // A record may have suspended a bot, which must not be chosen again.
        check_bots(true);
        report();
    }
    return any;
}

// Ends the games in progress at once. All arenas are stopped before the first folder is looked at,
// and a game that got its result in time is still recorded and kept.
void Runner::abandon() {
    for (Running& running : running_) {
        running.process->stop();
    }
    for (Running& running : running_) {
        running.process->kill_group();
        const fs::path folder = league_.folder() / running.game.folder;
        const FoundGame found = find_game_result(folder, league_.uid(), running.game);
        if (found.result && store_.record(running.game, *found.result, running.game.folder)) {
            ++played_;
            continue;
        }
        // Gives the claim back so that the game can be claimed again, then undoes its count and
        // clears its folder.
        store_.release(running.game, id_);
        own_.erase(running.game.id);
        matchmaker_.count(choice_of(running.game), -1);
        std::error_code error;
        fs::remove_all(folder, error);
    }
    if (!running_.empty()) {
        note(std::to_string(running_.size()) +
             " games in progress ended; the next run plays them again");
    }
    running_.clear();
}

void Runner::wait_for_an_end() const {
    // Short enough for Ctrl-C, the bots added meanwhile and the leases.
    constexpr int kLongestWaitMs = 100;
    // One descriptor for each arena, so that the end of any of them wakes the wait. With no game
    // running the list is empty and poll simply waits its 100 ms. A signal cuts the wait short, so
    // Ctrl-C is seen at once.
    std::vector<pollfd> ends;
    for (const Running& running : running_) {
        if (running.process->exit_fd() >= 0) {
            ends.push_back({running.process->exit_fd(), POLLIN, 0});
        }
    }
    // If even one arena lacks a descriptor, poll could not tell of its end, so all are looked at
    // in turn.
    if (ends.size() != running_.size()) {
        // Without exit descriptors, a look every few milliseconds.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(running_.empty() ? kLongestWaitMs : 5));
        return;
    }
    ::poll(ends.data(), ends.size(), kLongestWaitMs);
}

// Cheap enough for each turn of the loop, as it acts only when a third of the lease has passed. A
// lease of 30 s is renewed about every 10 s, so it survives a renewal that comes late.
void Runner::keep_leases() {
    if (Clock::now() - last_renewal_ < std::chrono::milliseconds(options_.lease_ms / 3)) {
        return;
    }
    last_renewal_ = Clock::now();
    store_.renew_leases(id_, options_.lease_ms);
    // The host is the part of the id before the first colon.
    store_.heartbeat(id_, ::getpid(), id_.substr(0, id_.find(':')));
}

void Runner::report() const {
    if (!events_.progress) {
        return;
    }
    LeagueRunStatus status;
    // Records are numbered from 1, so the last sequence read is also the number of games in the
    // league.
    status.league_games = seen_;
    status.played = played_;
    status.failed = failed_;
    status.running = static_cast<int>(running_.size());
    const LeagueFit fit = refitter_.latest();
    if (fit.view) {
        std::optional<std::pair<std::int64_t, Rating>> best;
        for (const auto& [bot, player] : fit.view->player) {
            const Rating& rating = fit.view->fit.ratings[player];
            const auto known = bots_.find(bot);
            // The leader is the highest rating among known bots that are not retired; a suspended
            // bot can still lead. Only known bots get this far, so the lookup of the name below
            // cannot fail.
            if (known != bots_.end() && !known->second.retired_ms &&
                (!best || rating.elo > best->second.elo)) {
                best = {bot, rating};
            }
        }
        if (best) {
            status.leader = bots_.at(best->first).name +
                            format_text(" %+.0f ± %.0f", best->second.elo, best->second.interval);
        }
    }
    events_.progress(status);
}

// Brings the run up to date, then takes turns at renewing leases, collecting ended games, filling
// the free places and publishing fits. Once it is stopping or the limit is reached it starts
// nothing more but stays until the last game has ended. With too few bots it keeps waiting, since
// one may join.
int Runner::run() {
    // Declared out here so that the lock lasts until the run returns.
    UniqueFd lock;
    // On SQLite the lock admits one runner, so any lease found belongs to one that is gone. On a
    // server other runners may be at work, and their leases have to run out by themselves.
    if (league_.is_sqlite()) {
        lock = league_.lock_for_runner();
        // Whatever a runner before this one was playing is left for good.
        store_.expire_all_leases();
    }
    keep_leases();
    // The bots and the records come before the first fit, and that fit is made here, so the first
    // choice already rests on all earlier games. The refitter's thread starts only after it.
    load_bots();
    poll_records();
    publish_fit(true);
    refitter_.start();
    // From here on Ctrl-C is counted; during the preparation above it still has its usual effect.
    InterruptCounter interrupted;
    bool stopping = false;
    while (!(stopping || limit_reached()) || !running_.empty()) {
        // Two presses of Ctrl-C reach this, or a single SIGTERM or SIGHUP, which counts as two.
        if (interrupted.count() >= 2) {
            abandon();
            break;
        }
        if (interrupted.count() == 1 && !stopping) {
            stopping = true;
            note("finishing the " + std::to_string(running_.size()) +
                 " games in progress (Ctrl-C again ends them)");
        }
        keep_leases();
        bool busy = reap();
        // Starts games until every place is taken, the limit is reached or there is nothing to
        // play. The limit is tested before each start because every start brings it nearer.
        while (!stopping && !limit_reached() && static_cast<int>(running_.size()) < options_.jobs &&
               start_next()) {
            busy = true;
        }
        // Only stops new games from starting; those in progress are still finished and recorded.
        if (failures_in_row_ >= kMostFailuresInRow) {
            note("stopping: the last " + std::to_string(failures_in_row_) +
                 " games failed, the last with: " + last_failure_);
            stopping = true;
        }
        publish_fit(false);
        if (!busy) {
            wait_for_an_end();
        }
    }
    // The thread ends first, so the last records go into one final fit on this thread, which is
    // stored before the runner signs off.
    refitter_.stop();
    poll_records();
    publish_fit(true);
    store_.runner_stopped(id_);
    return failures_in_row_ >= kMostFailuresInRow ? 1 : 0;
}

} // namespace

// Finds the result of exactly this game in the folder, or says why there is none. It does not
// throw for a missing, unreadable or foreign file, so callers test result and may use reason in a
// message.
FoundGame find_game_result(const fs::path& folder, const std::string& uid, const LeagueGame& game) {
    const fs::path file = folder / "result.json";
    std::error_code error;
    // Looks at the name itself without following a link, so a link counts as present here and is
    // left for the read below to judge.
    if (!fs::exists(fs::symlink_status(file, error))) {
        return {std::nullopt, "no result.json"};
    }
    try {
        // Never through a link: only a file the arena wrote is a result.
        GameResult result =
            parse_result_json(read_arena_file(file, kMaxResultBytes), file.string());
        // The league's id, the game's number, the seed and the number of players must all agree. A
        // result of another league or of another game left in the folder fails at least one of
        // these.
        if (!result.tournament || result.tournament->id != uid ||
            result.tournament->number != game.id || result.seed != game.seed ||
            result.players.size() != game.seats.size()) {
            return {std::nullopt, file.string() + ": not the result of this game"};
        }
        return {std::move(result), ""};
    } catch (const std::runtime_error& bad) {
        return {std::nullopt, bad.what()};
    }
}

int run_league(League& league, const LeagueRunOptions& options, const LeagueRunEvents& events) {
    Runner runner(league, options, events);
    return runner.run();
}

} // namespace arena
