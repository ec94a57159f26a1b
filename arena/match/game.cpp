// A game played and its files written; see game.hpp.

#include "match/game.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

#include "core/orders.hpp"
#include "match/layout.hpp"
#include "process/bot_disk.hpp"
#include "process/bot_user.hpp"
#include "process/sandbox.hpp"
#include "process/sandbox_keeper.hpp"
#include "process/sandbox_reach.hpp"
#include "protocol/orders.hpp"
#include "protocol/views.hpp"
#include "replay/live_trace.hpp"
#include "replay/replay.hpp"
#include "result/result_json.hpp"
#include "util/error.hpp"
#include "util/files.hpp"
#include "util/json_text.hpp"
#include "util/median.hpp"

namespace arena {

namespace {

// The lines of an answer read beyond one order per ant: blank lines,
// comments and the like.
constexpr std::size_t kSpareAnswerLines = 64;

// The time after the end block in which a bot may exit by itself.
constexpr Micros kEndGrace = std::chrono::seconds(1);

// Every name is checked before any folder is made, so a refused game leaves the folder as it was.
// The check uses symlink_status, which does not follow links, so even a link that points nowhere
// counts as a game already there.
void prepare_folder(const std::filesystem::path& folder, int players) {
    for (const std::string_view name : {kResultName, kReplayName}) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(folder / name, error))) {
            throw Error::usage(folder.string() + " already holds a game (" + std::string(name) +
                               "); choose another folder");
        }
    }
    // create_directories reports no error for a folder that already exists, so leftover work
    // folders alone do not stop a game.
    for (int p = 0; p < players; ++p) {
        std::error_code error;
        std::filesystem::create_directories(work_folder(folder, p), error);
        if (error) {
            throw Error::system(folder.string() + ": cannot create: " + error.message());
        }
    }
}

// The times of turns 1 and later that are known.
std::vector<Micros> from_turn_1(const std::vector<std::optional<Micros>>& by_turn) {
    // Turn 0 is the loading, with a time limit of its own, so it is left out of the turn figures.
    // Turns without a time are dropped, so a place in the result is no longer a turn number: {900,
    // 5, nothing, 7} gives {5, 7}.
    std::vector<Micros> known;
    for (std::size_t t = 1; t < by_turn.size(); ++t) {
        if (by_turn[t]) {
            known.push_back(*by_turn[t]);
        }
    }
    return known;
}

std::optional<Micros> median_from_turn_1(const std::vector<std::optional<Micros>>& by_turn) {
    return median(from_turn_1(by_turn));
}

// What a confined bot of a game in that folder asks of its sandbox, but for
// its folders, user and cores.
SandboxRequest bot_sandbox_request(const BotEntry& bot, const Settings& settings,
                                   const std::filesystem::path& game) {
    // Match and kept_sandbox_view both build on this request, so a setting added here reaches the
    // bots that run as well as the view shown of them.
    SandboxRequest request;
    request.command = bot.command;
    // Without a resolved program the first word of the command stands in for it, so a bot with an
    // empty program must have at least one word.
    request.program =
        bot.program.empty() ? std::filesystem::path(bot.command.front()) : bot.program;
    request.game_folder = game;
    request.read_only = settings.sandbox_read_only;
    request.arena_folder = holds_arena_files;
    request.memory_mib = settings.bot_memory_mib;
    request.processes = settings.bot_processes;
    request.environment = settings.bot_environment;
    return request;
}

// Every kept sandbox of a keeper has its disk on the same folder.
void use_kept_folders(SandboxRequest& request, const std::filesystem::path& keeper) {
    // These assignments replace the folders the request already had, so the call must come after
    // the seat's own folders are set, as in start_bot.
    const std::filesystem::path seat = kept_seat_folder(keeper);
    request.bot_folder = seat / "work";
    request.tmp_folder = seat / "tmp";
    request.dev_folder = seat / "dev";
}

// One game in progress: the world, the bots and what is recorded for them.
class Match {
public:
    // The steps build on one another: the counts are checked before anything is touched, users are
    // reserved before the disks that are made for them, and folders and disks exist before the
    // logs and bots that use them. When the constructor returns, all bots have been started but
    // none has been sent a block.
    explicit Match(const GameOptions& options)
        : options_(options), confinement_(choose_confinement(options.settings, options.cgroups)),
          world_(options.map, options.settings), views_(world_, options.settings.viewradius2) {
        const int players = options.map.players;
        if (static_cast<int>(options.bots.size()) != players) {
            throw Error::usage("the map is for " + std::to_string(players) + " players, " +
                               std::to_string(options.bots.size()) + " bots were given");
        }
        // An empty list is allowed and gives the bots no cores of their own. Otherwise each bot
        // needs at least one: 3 cores for 4 players are refused, 8 for 4 give two each.
        if (!options.bot_cores.empty() &&
            options.bot_cores.size() < static_cast<std::size_t>(players)) {
            throw Error::usage(std::to_string(options.bot_cores.size()) + " cores for " +
                               std::to_string(players) + " bots, which need one each");
        }
        if (confinement_.confined && options.cgroups) {
            prepare_cgroup_folder(*options.cgroups);
        }
        // The bots' paths are built from this absolute form, so they do not depend on the
        // directory a process happens to work in.
        const std::filesystem::path game =
            std::filesystem::absolute(options.folder).lexically_normal();
        // Bots that cannot be reached by their users are refused before users are reserved and
        // before the game's folder is made. Users handed in by the caller are shared, and must
        // cover every seat from 0 to players - 1.
        if (confinement_.confined && bots_have_users()) {
            refuse_bots_out_of_reach();
            users_ = options.bot_users
                         ? options.bot_users
                         : std::make_shared<const BotUsers>(BotUsers::reserve(players));
        }
        prepare_folder(options.folder, players);
        // Exactly the confined games without kept sandboxes get disks here; start_bot relies on
        // this when it dereferences disks_.
        if (confinement_.confined && !kept_sandboxes()) {
            make_disks(game);
        }
        // The cast comes before the shift so that MiB become bytes in the wider type: 2048 << 20
        // is already 2^31, too much for a 32-bit int.
        const std::size_t log_limit = static_cast<std::size_t>(options.settings.log_limit_mib)
                                      << 20;
        // players_, logs_ and links_ each grow by one entry per round, so the same index means the
        // same seat in all three, and later loops over any one of them index the others.
        for (int p = 0; p < players; ++p) {
            const BotEntry& bot = options.bots[static_cast<std::size_t>(p)];
            const std::filesystem::path folder = seat_folder(game, p);
            PlayerResult player;
            player.bot = bot.given;
            player.name = bot.name;
            player.command = bot.command_line;
            players_.push_back(std::move(player));
            logs_.emplace_back(folder / "game.log", log_limit);
            logs_.back().note("player " + std::to_string(p) + ": " + bot.name + " (" +
                              bot.command_line + ")");
            links_.push_back(start_bot(bot, p, game, log_limit));
        }
        // The first row holds the scores before any turn; play_turn adds one row per turn, so row
        // t holds the scores after turn t.
        scores_.push_back(current_scores());
    }

    // Loading comes first, then the optional live trace, whose first record thus already shows how
    // the loading went. The loop plays turns until an end reason is set, and finish turns the
    // recorded state into the result and its files.
    GameResult play(const ProgressFn& progress) {
        load();
        if (options_.live_trace) {
            // standings() only copies players_, so status, score and rank must be filled in before
            // the first record is made.
            fill_standings();
            live_.emplace(
                options_.folder, world_, players_, stderr_lines(),
                replay_json(world_, options_.settings, standings(), scores_, stderr_lines()));
        }
        // The game may be over before turn 1, for instance through bots lost while loading. Then
        // before_first_turn is not called, no turn is played and finish still writes a game of 0
        // turns.
        std::optional<std::string> end = EndWatch::check_players(world_, in_game());
        if (!end && options_.before_first_turn) {
            options_.before_first_turn();
        }
        EndWatch watch;
        while (!end) {
            // The delay falls between turns only: turn 1 follows the loading at once, and no wait
            // follows the last turn.
            if (world_.turn() > 0 && options_.turn_delay.count() > 0) {
                std::this_thread::sleep_for(options_.turn_delay);
            }
            play_turn();
            // Eliminations are marked before the standings and the end check, so both already
            // count a player that lost its last ant and hill in this very turn.
            mark_eliminated();
            // Ranks are worked out during play only when someone looks at them; finish fills them
            // again in any case.
            if (progress || live_) {
                fill_standings();
            }
            if (live_) {
                live_->add_turn(world_, players_, stderr_lines());
            }
            if (progress) {
                progress(world_, players_);
            }
            end = watch.check(world_, last_summary_, in_game(), options_.settings.turns);
        }
        return finish(*end);
    }

private:
    SandboxRequest sandbox_request(const BotEntry& bot, int seat,
                                   const std::filesystem::path& game) const {
        SandboxRequest request = bot_sandbox_request(bot, options_.settings, game);
        request.bot_folder = work_folder(game, seat);
        // The user comes from the same seat number as the one make_disks gave the seat's disk, so
        // the bot runs as the user its disk was made for.
        if (users_) {
            request.user = users_->user(seat);
        }
        return request;
    }

    void make_disks(const std::filesystem::path& game) {
        std::vector<DiskSeat> seats;
        seats.reserve(static_cast<std::size_t>(options_.map.players));
        for (int p = 0; p < options_.map.players; ++p) {
            seats.push_back({seat_folder(game, p),
                             users_ ? std::optional<BotUser>(users_->user(p)) : std::nullopt});
        }
        disks_.emplace(BotDisks::make(seats, options_.settings.bot_disk_mib));
    }

    // Whether the bots start in sandboxes kept for many games, whose keeper
    // gives each its disk; only bots of users of their own, not held in
    // cgroups, do.
    bool kept_sandboxes() const {
        // The constructor, start_bot and keep_bot_files each ask this again, and it must give the
        // same answer all through the game: it decides whether disks_ is filled, how a bot is
        // started and where its files are copied from.
        return confinement_.confined && options_.sandbox_keeper && !options_.cgroups &&
               bots_have_users();
    }

    // Copies what the bots left in their disks out to their folders, and
    // gives the disks up.
    void keep_bot_files() {
        // An unconfined bot works directly in its work folder, so there is nothing to copy out.
        if (!disks_ && !kept_sandboxes()) {
            return;
        }
        const std::uint64_t disk_bytes = static_cast<std::uint64_t>(options_.settings.bot_disk_mib)
                                         << 20;
        // With keep_bot_files off no round runs, yet the disks are still given up below. The notes
        // made here go to logs that write_outputs commits only afterwards, so this must run before
        // the commits.
        for (std::size_t p = 0; p < links_.size() && options_.keep_bot_files; ++p) {
            // What game.log may still take, beside the room for its notes.
            const std::uint64_t kept =
                (static_cast<std::uint64_t>(options_.settings.log_limit_mib) + 1) << 20;
            const std::filesystem::path folder = work_folder(options_.folder, static_cast<int>(p));
            const DiskCopy copy =
                disks_ ? disks_->copy_out(p, folder, kept)
                       : copy_work_out(links_[p]->kept_folder(), disk_bytes, folder, kept);
            std::string left_out;
            for (const auto& [kind, count] : copy.left_out) {
                left_out += (left_out.empty() ? "" : ", ") + kind + ": " + std::to_string(count);
            }
            if (!left_out.empty()) {
                logs_[p].note("left out of its folder: " + left_out);
            }
            if (!copy.failure.empty()) {
                logs_[p].note("its folder was not copied in full: " + copy.failure);
            }
        }
        // Only now may the disks go: copy_out has read them for every seat. For kept sandboxes
        // disks_ was never filled and the reset does nothing.
        disks_.reset();
    }

    void refuse_bots_out_of_reach() const {
        for (const BotEntry& bot : options_.bots) {
            refuse_if_out_of_reach(bot, options_.settings);
        }
    }

    std::unique_ptr<BotLink> start_bot(const BotEntry& bot, int seat,
                                       const std::filesystem::path& game, std::size_t log_limit) {
        // A bot starts in one of three ways: unconfined, as its plain command; confined in a kept
        // sandbox, by a command that joins the keeper; or confined in a new sandbox, by a command
        // that enters the namespaces of the disks.
        const std::filesystem::path folder = seat_folder(game, seat);
        LinkOptions link;
        link.log_limit = log_limit;
        link.workdir = work_folder(game, seat);
        // The cores are split evenly over the seats and each bot takes the set of its own seat: of
        // 8 cores and 4 players, seat 2 gets the third set of two.
        const CoreList cores = options_.bot_cores.empty()
                                   ? CoreList()
                                   : bot_core_sets(options_.bot_cores, options_.map.players)
                                         .at(static_cast<std::size_t>(seat));
        // Without a sandbox the link itself is given the cores; for a confined bot they go into
        // the sandbox's request instead.
        if (!confinement_.confined) {
            link.cores = cores;
            return std::make_unique<BotLink>(bot.command, folder, link);
        }
        SandboxRequest request = sandbox_request(bot, seat, game);
        request.cores = cores;
        if (options_.cgroups) {
            // The kernel holds the bot to its memory there.
            request.watch_memory = false;
            // The name joins the arena's process number and the seat, as in arena-4321-2, so the
            // bots of one game and those of arenas running side by side get different groups in a
            // shared folder.
            link.cgroup = LinkOptions::Cgroup{
                *options_.cgroups,
                "arena-" + std::to_string(::getpid()) + "-" + std::to_string(seat),
                static_cast<std::uint64_t>(options_.settings.bot_memory_mib) << 20,
                options_.settings.bot_processes};
        }
        request.tmp_folder = folder / "tmp";
        link.confined = true;
        link.memory_limit_mib = options_.settings.bot_memory_mib;
        if (kept_sandboxes()) {
            // This must stay below the lines that set the work and tmp folders, because it
            // replaces both with the keeper's.
            use_kept_folders(request, *options_.sandbox_keeper);
            return std::make_unique<BotLink>(joining_command(*options_.sandbox_keeper, request),
                                             folder, link);
        }
        // The sandbox starts in the namespaces of the bots' disks.
        link.extra_descriptors = disks_->namespace_descriptors();
        return std::make_unique<BotLink>(entering_command(sandboxed_command(request), *disks_),
                                         folder, link);
    }

    // The pointers own nothing and follow the order of the seats; bots that have left the game are
    // among them too.
    std::vector<BotLink*> links() const {
        std::vector<BotLink*> all;
        for (const auto& link : links_) {
            all.push_back(link.get());
        }
        return all;
    }

    std::vector<bool> in_game() const {
        std::vector<bool> playing;
        for (const auto& link : links_) {
            playing.push_back(link->in_game());
        }
        return playing;
    }

    std::vector<int> current_scores() const {
        std::vector<int> scores;
        scores.reserve(static_cast<std::size_t>(world_.players()));
        for (int p = 0; p < world_.players(); ++p) {
            scores.push_back(world_.score(p));
        }
        return scores;
    }

    std::optional<Micros> time_limit(int limit_ms) const {
        // No value means no limit at all, which differs from a limit of 0 ms.
        if (options_.settings.no_timeout) {
            return std::nullopt;
        }
        return std::chrono::milliseconds(limit_ms);
    }

    void load() {
        // All bots are given their block before the one exchange that serves them together. Each
        // gets a seed made from the game's seed and its seat. No orders are due yet, so only the
        // spare lines are read, and the null sheet makes collect_answers turn any order down.
        for (std::size_t p = 0; p < links_.size(); ++p) {
            const std::int32_t seed = player_seed(options_.settings.seed, static_cast<int>(p));
            links_[p]->begin_turn(0,
                                  settings_block(options_.settings, world_.geometry().rows(),
                                                 world_.geometry().cols(), seed),
                                  time_limit(options_.settings.loadtime_ms), kSpareAnswerLines);
        }
        exchange(links());
        collect_answers(0, nullptr);
    }

    // The blocks are written from the world as it stands before the turn, the answers are gathered
    // on one sheet, and only then is the world resolved, once for all players. Bots that are out
    // get no block but still have a row in the scores.
    void play_turn() {
        const int turn = world_.turn() + 1;
        for (std::size_t p = 0; p < links_.size(); ++p) {
            if (links_[p]->in_game()) {
                links_[p]->begin_turn(turn, views_.turn_block(static_cast<int>(p)),
                                      time_limit(options_.settings.turntime_ms),
                                      answer_lines(static_cast<int>(p)));
            }
        }
        exchange(links());
        OrderSheet sheet(world_);
        collect_answers(turn, &sheet);
        last_summary_ = world_.resolve(sheet.moves());
        scores_.push_back(current_scores());
    }

    // The lines of a bot's answer that are read: one order for each of its
    // ants and a few more. The rest are ignored unread.
    std::size_t answer_lines(int player) const {
        // A bot with 10 ants has 10 + 64 = 74 lines read.
        return static_cast<std::size_t>(world_.live_ant_count(player)) + kSpareAnswerLines;
    }

    // For a bot of 10 ants and a count of 6 the note reads "turn 5: 6 more lines, past the 74 its
    // ants can use, not read". It is written before the turn is resolved, so the ants are still
    // those that set the limit in play_turn.
    void ignore_unread(std::size_t player, int turn, std::size_t count) {
        const std::string at = "turn " + std::to_string(turn) + ": ";
        const std::string what = std::to_string(count) + " more lines, past the " +
                                 std::to_string(answer_lines(static_cast<int>(player))) +
                                 " its ants can use, not read";
        PlayerResult& result = players_[player];
        // The first complaint of the game is the one kept. This runs after the lines that were
        // read, so a bad line among them comes first.
        if (result.ignored_orders == 0) {
            result.first_ignored = at + what;
        }
        result.ignored_orders += static_cast<int>(count);
        record_ignored_unread(result.ignored, turn, static_cast<int>(count));
        logs_[player].line(at + "ignored ", what);
    }

    void ignore(std::size_t player, int turn, const ReceivedLine& line, const std::string& reason) {
        const std::string at = "turn " + std::to_string(turn) + ": ";
        const std::string what =
            json::quote(line.text) + (line.cut ? " (cut)" : "") + ": " + reason;
        // The old count is tested and raised in one step, so first_ignored is set for the first
        // ignored line of the game and not overwritten later.
        if (players_[player].ignored_orders++ == 0) {
            players_[player].first_ignored = at + what;
        }
        record_ignored(players_[player].ignored, turn, line.text, line.cut, reason);
        logs_[player].line(at + "ignored ", what);
    }

    // Records the bots whose leave is settled: its turn, and why.
    void record_leaves() {
        for (std::size_t p = 0; p < links_.size(); ++p) {
            const BotLink& link = *links_[p];
            PlayerResult& player = players_[p];
            // A leave is recorded once, since left_turn is set from then on. mark_eliminated sets
            // it as well, so an eliminated bot keeps that turn and reason even if its program ends
            // later. A leave not settled yet is picked up by a later call.
            if (link.settled() && !player.left_turn) {
                player.left_turn = link.left_turn();
                player.reason = link.reason();
                logs_[p].note("turn " + std::to_string(link.left_turn()) + ": out of the game (" +
                              status_name(link.status()) + "): " + link.reason());
            }
        }
    }

    // Records each bot's answer time and feeds its orders to the sheet (none at
    // turn 0, when there is nothing to order yet).
    void collect_answers(int turn, OrderSheet* sheet) {
        record_leaves();
        for (std::size_t p = 0; p < links_.size(); ++p) {
            BotLink& link = *links_[p];
            PlayerResult& player = players_[p];
            // The list grows for every bot, also one that has left, so that the index is always
            // the turn; a turn without an answer stays empty.
            player.answer_us.resize(static_cast<std::size_t>(turn) + 1);
            if (!link.in_game()) {
                continue;
            }
            player.answer_us[static_cast<std::size_t>(turn)] = link.answer_time();
            for (const ReceivedLine& line : link.answer()) {
                // A cut line is turned down before it is parsed, because the part that was kept
                // could read as a valid but different order.
                if (line.cut) {
                    ignore(p, turn, line,
                           "line longer than " + std::to_string(kLineLimit) + " bytes");
                    continue;
                }
                const ParsedLine parsed = parse_answer_line(line.text);
                if (std::holds_alternative<BlankLine>(parsed)) {
                    continue;
                }
                if (const auto* bad = std::get_if<BadLine>(&parsed)) {
                    ignore(p, turn, line, bad->reason);
                    continue;
                }
                // Any other kind of line that parses well is passed over without being counted as
                // ignored.
                const auto* order = std::get_if<OrderLine>(&parsed);
                if (order == nullptr) {
                    continue;
                }
                if (sheet == nullptr) {
                    ignore(p, turn, line, "orders are taken from turn 1 on");
                    continue;
                }
                // The sheet returns a reason when it refuses an order and nothing when it takes
                // it. A refusal costs the bot that one line; the rest of its answer is still read.
                if (auto reason =
                        sheet->add(static_cast<int>(p), order->row, order->col, order->direction)) {
                    ignore(p, turn, line, *reason);
                }
            }
            if (link.lines_not_kept() > 0) {
                ignore_unread(p, turn, link.lines_not_kept());
            }
        }
    }

    void mark_eliminated() {
        for (std::size_t p = 0; p < links_.size(); ++p) {
            // Only bots still in the game are marked, so one that crashed or timed out earlier
            // keeps its own reason after its last ant is gone.
            if (links_[p]->in_game() && !world_.present(static_cast<int>(p))) {
                links_[p]->set_eliminated();
                players_[p].left_turn = world_.turn();
                players_[p].reason = "no ant and no hill left";
                logs_[p].note("turn " + std::to_string(world_.turn()) + ": eliminated");
            }
        }
    }

    void fill_standings() {
        const std::vector<int> scores = current_scores();
        for (std::size_t p = 0; p < players_.size(); ++p) {
            PlayerResult& player = players_[p];
            player.status = links_[p]->status();
            player.score = scores[p];
            player.ants = world_.live_ant_count(static_cast<int>(p));
            player.hills = world_.standing_hill_count(static_cast<int>(p));
        }
        // Ranks need a second pass: they compare the players with each other, so every status and
        // score must be set first.
        const std::vector<int> ranks = ranks_of(players_);
        for (std::size_t p = 0; p < players_.size(); ++p) {
            players_[p].rank = ranks[p];
        }
    }

    // The order matters: bots are sent the end and finished, their last reports are read, leaves
    // that settled only then are recorded, and the standings are filled while players_ is still
    // whole. The loop then moves the players into the result, after which players_ must not be
    // used.
    GameResult finish(const std::string& end_reason) {
        for (std::size_t p = 0; p < links_.size(); ++p) {
            BotLink& link = *links_[p];
            if (link.status() == BotStatus::ok || link.status() == BotStatus::eliminated) {
                link.send_end(views_.end_block(static_cast<int>(p)));
            }
        }
        // Bots still on their way out are settled here too.
        finish_bots(links(), kEndGrace);
        for (const auto& link : links_) {
            link->read_last_reports();
        }
        record_leaves();
        fill_standings();
        GameResult result;
        result.map_file = options_.map_file;
        result.seed = options_.settings.seed;
        result.turns = world_.turn();
        result.end_reason = end_reason;
        result.folder = std::filesystem::absolute(options_.folder).lexically_normal();
        result.tournament = options_.tournament;
        result.memory_by = confinement_.memory_by;
        for (std::size_t p = 0; p < players_.size(); ++p) {
            PlayerResult& player = players_[p];
            const std::vector<Micros> answers = from_turn_1(player.answer_us);
            player.median_us = median(answers);
            // A bot may have no time from turn 1 on, and max_element of an empty list gives its
            // end, which must not be dereferenced.
            if (!answers.empty()) {
                player.max_us = *std::max_element(answers.begin(), answers.end());
            }
            // Both lists are brought to one entry for each turn, 0 included: a game of 3 turns has
            // 4, with the unknown ones empty.
            player.answer_us.resize(static_cast<std::size_t>(result.turns) + 1);
            player.cpu_us = links_[p]->cpu_times();
            player.cpu_us.resize(static_cast<std::size_t>(result.turns) + 1);
            player.cpu_median_us = median_from_turn_1(player.cpu_us);
            // The game is over: what the match kept of its players is the result's.
            result.players.push_back(std::move(player));
        }
        // The game's files are in place before the live trace is told of the end.
        write_outputs(result);
        if (live_) {
            live_->finish(end_reason);
        }
        return result;
    }

    StderrByPlayer stderr_lines() const {
        StderrByPlayer lines;
        for (const auto& link : links_) {
            lines.emplace_back(link->stderr_lines());
        }
        return lines;
    }

    // The game as it stands, for the first record of the live trace.
    GameResult standings() const {
        // Only the turn and the players are filled in; the other fields keep their defaults, as
        // the game has no end reason yet.
        GameResult result;
        result.turns = world_.turn();
        result.players = players_;
        return result;
    }

    // The arena's files first, then what the bots left, in the room that
    // leaves, and last each bot's game.log, which notes what was left out
    // and fits in the room kept for it.
    void write_outputs(const GameResult& result) {
        for (const auto& link : links_) {
            link->finish_logs();
        }
        // One text serves both the replay file and the page built from it, so the two show the
        // same game.
        const std::string replay =
            replay_json(world_, options_.settings, result, scores_, stderr_lines());
        write_file_atomically(options_.folder / kReplayName, replay);
        write_file_atomically(options_.folder / kReplayPageName, replay_html(replay));
        write_file_atomically(options_.folder / kResultName, result_json(result));
        keep_bot_files();
        for (std::size_t p = 0; p < links_.size(); ++p) {
            // The players are read from the result, since finish has moved them out of players_.
            const PlayerResult& player = result.players[p];
            logs_[p].commit("end at turn " + std::to_string(result.turns) + " (" +
                            result.end_reason + "): status " + status_name(player.status) +
                            ", score " + std::to_string(player.score) + ", rank " +
                            std::to_string(player.rank) + ", ignored orders " +
                            std::to_string(player.ignored_orders));
        }
    }

    // A reference, not a copy: the caller's options must outlive the match.
    const GameOptions& options_;
    Confinement confinement_;
    // The users of the game's confined bots, when the arena runs as root.
    std::shared_ptr<const BotUsers> users_;
    // Where confined bots write, until their files are kept.
    std::optional<BotDisks> disks_;
    // world_ must stay declared before views_, which is constructed from it; members are built in
    // the order of their declaration.
    World world_;
    ViewWriter views_;
    // Declared after users_ and disks_, so destroyed before them: the links to the bots are gone
    // before the disks and users they run with are released.
    std::vector<std::unique_ptr<BotLink>> links_;
    std::vector<PlayerResult> players_;
    // Each bot's game.log, written as the game goes.
    std::vector<CappedLog> logs_;
    std::vector<std::vector<int>> scores_;
    TurnSummary last_summary_;
    std::optional<LiveTrace> live_;
};

} // namespace

// Nothing is checked when the sandbox is off or bots have no users of their own. It needs no game
// or folder, so a caller can refuse a bot before a match is set up.
void refuse_if_out_of_reach(const BotEntry& bot, const Settings& settings) {
    if (settings.sandbox == SandboxMode::off || !bots_have_users()) {
        return;
    }
    SandboxRequest request;
    request.command = bot.command;
    request.program =
        bot.program.empty() ? std::filesystem::path(bot.command.front()) : bot.program;
    request.read_only = settings.sandbox_read_only;
    if (const std::optional<std::string> why = out_of_bots_reach(request)) {
        throw Error::input("bot \"" + bot.given + "\": " + *why);
    }
}

std::vector<std::string> kept_sandbox_view(const BotEntry& bot, const Settings& settings,
                                           const std::filesystem::path& keeper,
                                           const std::filesystem::path& game) {
    SandboxRequest request =
        bot_sandbox_request(bot, settings, std::filesystem::absolute(game).lexically_normal());
    // The folders are the keeper's, as start_bot sets them for a bot in a kept sandbox, so the
    // view describes the places such a bot gets.
    use_kept_folders(request, keeper);
    return kept_view(request);
}

std::vector<CoreList> bot_core_sets(const CoreList& cores, int players) {
    const auto seats = static_cast<std::size_t>(players);
    // The division rounds down, so 8 cores for 3 players ask for sets of two. players must not be
    // 0, and with fewer cores than players the size would be 0, which the constructor of Match
    // rules out for a game.
    return split_cores(cores, seats, cores.size() / seats);
}

GameResult run_game(const GameOptions& options, const ProgressFn& progress) {
    // Constructing the match already starts the bots, so a wrong count or an unusable folder
    // throws here, before any turn is played.
    Match match(options);
    return match.play(progress);
}

} // namespace arena
