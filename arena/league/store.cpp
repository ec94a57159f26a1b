// The league's record and its changes; see store.hpp.

#include "league/store.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "tournament/summary.hpp"

namespace arena {

namespace {

using Json = nlohmann::json;

// Column names avoid the words either system reserves (interval, rank).
const char* const kSchema = R"(
CREATE TABLE league (
    id BIGINT PRIMARY KEY,
    uid TEXT NOT NULL,
    created_ms BIGINT NOT NULL,
    settings TEXT NOT NULL,
    next_bot BIGINT NOT NULL,
    next_game BIGINT NOT NULL,
    recorded BIGINT NOT NULL,
    fitted BIGINT NOT NULL,
    bots_version BIGINT NOT NULL);
CREATE TABLE bots (
    id BIGINT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    given TEXT NOT NULL,
    command TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    files TEXT NOT NULL,
    added_ms BIGINT NOT NULL,
    retired_ms BIGINT,
    suspended TEXT NOT NULL,
    games BIGINT NOT NULL,
    wins BIGINT NOT NULL,
    seats BIGINT NOT NULL,
    rank_sum DOUBLE PRECISION NOT NULL,
    score_sum DOUBLE PRECISION NOT NULL,
    timeouts BIGINT NOT NULL,
    crashes BIGINT NOT NULL,
    failures_in_row BIGINT NOT NULL,
    rating DOUBLE PRECISION,
    rating_interval DOUBLE PRECISION);
CREATE TABLE games (
    id BIGINT PRIMARY KEY,
    map BIGINT NOT NULL,
    seed BIGINT NOT NULL,
    seats TEXT NOT NULL,
    state TEXT NOT NULL,
    runner TEXT NOT NULL,
    lease_ms BIGINT NOT NULL,
    attempt BIGINT NOT NULL,
    folder TEXT NOT NULL,
    earlier_folder TEXT NOT NULL,
    created_ms BIGINT NOT NULL,
    started_ms BIGINT NOT NULL,
    finished_ms BIGINT,
    turns BIGINT,
    end_reason TEXT,
    failure TEXT,
    record_seq BIGINT UNIQUE);
CREATE INDEX games_waiting ON games (state, lease_ms);
CREATE TABLE seats (
    game_id BIGINT NOT NULL,
    seat BIGINT NOT NULL,
    bot_id BIGINT NOT NULL,
    seat_rank BIGINT NOT NULL,
    score BIGINT NOT NULL,
    status TEXT NOT NULL,
    win BIGINT NOT NULL,
    PRIMARY KEY (game_id, seat));
CREATE INDEX seats_by_bot ON seats (bot_id, game_id);
CREATE TABLE pairs (
    a BIGINT NOT NULL,
    b BIGINT NOT NULL,
    points DOUBLE PRECISION NOT NULL,
    meetings BIGINT NOT NULL,
    PRIMARY KEY (a, b));
CREATE TABLE rating_points (
    bot_id BIGINT NOT NULL,
    bot_games BIGINT NOT NULL,
    league_games BIGINT NOT NULL,
    at_ms BIGINT NOT NULL,
    rating DOUBLE PRECISION NOT NULL,
    rating_interval DOUBLE PRECISION NOT NULL,
    PRIMARY KEY (bot_id, bot_games));
CREATE TABLE runners (
    id TEXT PRIMARY KEY,
    host TEXT NOT NULL,
    pid BIGINT NOT NULL,
    heartbeat_ms BIGINT NOT NULL);
)";

// bot_of reads these columns by position, so the order here and the indexes there must change
// together. The files column is left out, so a bot read back does not carry it.
const char* const kBotColumns =
    "id, name, given, command, fingerprint, added_ms, retired_ms, suspended, games, wins, seats, "
    "rank_sum, score_sum, timeouts, crashes, failures_in_row, rating, rating_interval";

// Being [[noreturn]], it can end the catch branches of functions that must return a value.
[[noreturn]] void damaged(const Database& db, const std::string& what) {
    throw DatabaseError(db.name() + ": the league's record is damaged: " + what);
}

// Turns a JSON syntax error into a DatabaseError that names the database and the kept text at
// fault. Missing keys and wrong types only show when the caller reads the values, so the callers
// catch Json::exception as well.
Json parse_kept(const Database& db, const std::string& text, const char* what) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        damaged(db, std::string(what) + ": " + error.what());
    }
}

// The keys written here are the ones settings_of asks for with at(), which throws on a missing
// key. A key renamed on one side only would make a stored league read as damaged.
std::string settings_text(const LeagueSettings& settings) {
    Json maps = Json::array();
    for (const LeagueMap& map : settings.maps) {
        maps.push_back({{"file", map.file}, {"players", map.players}, {"digest", map.digest}});
    }
    return Json{{"maps", maps},
                {"play_options", settings.play_options},
                {"keep", settings.keep},
                {"seed", settings.seed}}
        .dump();
}

// The whole reading sits in the try block, so a missing key or a wrong type is reported as damage
// too. The DatabaseError that parse_kept throws is no Json::exception and passes through with its
// own message.
LeagueSettings settings_of(const Database& db, const std::string& text) {
    try {
        const Json json = parse_kept(db, text, "settings");
        LeagueSettings settings;
        for (const Json& map : json.at("maps")) {
            settings.maps.push_back({map.at("file").get<std::string>(),
                                     map.at("players").get<int>(),
                                     map.at("digest").get<std::string>()});
        }
        settings.play_options = json.at("play_options").get<std::vector<std::string>>();
        settings.keep = json.at("keep").get<std::string>();
        settings.seed = json.at("seed").get<std::uint32_t>();
        return settings;
    } catch (const Json::exception& error) {
        damaged(db, std::string("settings: ") + error.what());
    }
}

std::string command_text(const KeptCommand& command) {
    return Json{{"words", command.words}, {"inside", command.inside}}.dump();
}

KeptCommand command_of(const Database& db, const std::string& text) {
    try {
        const Json json = parse_kept(db, text, "a bot's command");
        KeptCommand command{json.at("words").get<std::vector<std::string>>(),
                            json.at("inside").get<std::vector<std::size_t>>()};
        // The numbers in inside are indexes into words. They are checked here, once, so that code
        // using the command can index without checking: with three words, 0 to 2 pass and 3 counts
        // as damage.
        for (std::size_t word : command.inside) {
            if (word >= command.words.size()) {
                damaged(db, "a bot's command names a word it does not have");
            }
        }
        return command;
    } catch (const Json::exception& error) {
        damaged(db, std::string("a bot's command: ") + error.what());
    }
}

std::string seats_text(const std::vector<std::int64_t>& seats) {
    std::string text;
    for (std::int64_t bot : seats) {
        // The comma goes before each number but the first, so {4, 7, 4} becomes "4,7,4" and an
        // empty list becomes empty text. Order and repeats are kept, since the position is the
        // seat and one bot may hold several.
        text += (text.empty() ? "" : ",") + std::to_string(bot);
    }
    return text;
}

std::vector<std::int64_t> seats_of(const Database& db, const std::string& text) {
    std::vector<std::int64_t> seats;
    std::size_t start = 0;
    // Empty text gives no seats. For "4,7" the starts are 0 and 2, then 4, which is past the size
    // of 3 and ends the loop. After a trailing comma the start equals the size, so an empty piece
    // is still read and reported as damage.
    while (start <= text.size() && !text.empty()) {
        // find gives npos for the last number; min turns that into the end of the text, which
        // makes the next start pass the size.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        try {
            seats.push_back(std::stoll(text.substr(start, comma - start)));
        } catch (const std::exception&) {
            damaged(db, "a game's seats: \"" + text + "\"");
        }
        start = comma + 1;
    }
    return seats;
}

// The indexes follow kBotColumns. A column that may be NULL is tested before it is read.
LeagueBot bot_of(const Database& db, const DbRow& row) {
    LeagueBot bot;
    bot.id = row.integer(0);
    bot.name = row.text(1);
    bot.given = row.text(2);
    bot.command = command_of(db, row.text(3));
    bot.fingerprint = row.text(4);
    bot.added_ms = row.integer(5);
    if (!row.is_null(6)) {
        bot.retired_ms = row.integer(6);
    }
    bot.suspended = row.text(7);
    bot.games = row.small(8);
    bot.wins = row.small(9);
    bot.seats = row.small(10);
    bot.rank_sum = row.number(11);
    bot.score_sum = row.number(12);
    bot.timeouts = row.small(13);
    bot.crashes = row.small(14);
    bot.failures_in_row = row.small(15);
    // A bot has a rating only when both the value and its interval are stored. add_bot leaves both
    // NULL and store_fit sets them together.
    if (!row.is_null(16) && !row.is_null(17)) {
        bot.rating = Rating{row.number(16), row.number(17)};
    }
    return bot;
}

// The order game_of reads by position. earlier_folder is not among them; claim_waiting fills it
// from the folder read here.
const char* const kGameColumns = "id, map, seed, seats, attempt, folder";

LeagueGame game_of(const Database& db, const DbRow& row) {
    LeagueGame game;
    game.id = row.integer(0);
    game.map = static_cast<std::size_t>(row.integer(1));
    game.seed = static_cast<std::uint32_t>(row.integer(2));
    game.seats = seats_of(db, row.text(3));
    game.attempt = row.small(4);
    game.folder = row.text(5);
    return game;
}

// A bot crashed in a game when every seat it held left it other than by a
// timeout: it exited, crashed (also for not starting) or flooded.
bool crashed_in(const GameResult& result, std::size_t seat) {
    const BotStatus status = result.players[seat].status;
    // This judges one seat only; add_tallies combines the seats a bot held. Timeouts are left out
    // because they have a tally of their own.
    return left_the_game(status) && status != BotStatus::timeout;
}

} // namespace

// Game 42 gives "games/game-000042" on its first attempt and "games/game-000042-3" on its third,
// so a replay does not share a folder with an earlier attempt.
std::string attempt_folder(std::int64_t game, int attempt) {
    std::string digits = std::to_string(game);
    // The check also guards the unsigned subtraction below, which would wrap for numbers of more
    // than six digits. Such numbers are used at full length.
    if (digits.size() < 6) {
        digits.insert(0, 6 - digits.size(), '0');
    }
    return "games/game-" + digits + (attempt > 1 ? "-" + std::to_string(attempt) : "");
}

// Decides whether a bot's rating is due for another point on its curve. last is the number of
// games at its latest point, or 0 when it has none.
bool past_milestone(std::int64_t games, std::int64_t last) {
    constexpr std::int64_t kEveryGameUpTo = 20;
    if (games <= last) {
        return false;
    }
    if (games <= kEveryGameUpTo) {
        return true;
    }
    // Past 20 games the step is a twentieth of the last count, rounded down but at least 1: after
    // 20 the next point is due at 21, after 40 at 42, after 1000 at 1050. Points thus thin out as
    // a bot plays more.
    return games >= last + std::max<std::int64_t>(1, last / 20);
}

// The store takes over the database connection and is its owner from here on.
LeagueStore::LeagueStore(std::unique_ptr<Database> database) : db_(std::move(database)) {}

void LeagueStore::create(const LeagueSettings& settings, const std::string& uid) {
    // The check for an existing league, the tables and the first row share one transaction, so
    // that a failure midway does not leave half a league.
    DbTransaction transaction(*db_, true);
    const char* const exists = db_->system() == DbSystem::sqlite
                                   ? "SELECT name FROM sqlite_master WHERE name = 'league'"
                                   : "SELECT to_regclass('league') WHERE to_regclass('league') "
                                     "IS NOT NULL";
    // to_regclass gives NULL for an unknown table instead of an error, so on both systems an empty
    // result means that there is no league.
    if (!db_->query(exists).empty()) {
        throw DatabaseError(db_->name() + " already holds a league");
    }
    db_->script(kSchema);
    // The counters start at 0 and are raised before use, so the first bot, game and record are
    // each numbered 1. recorded_since(0) therefore gives all recorded games.
    db_->query("INSERT INTO league (id, uid, created_ms, settings, next_bot, next_game, recorded, "
               "fitted, bots_version) VALUES (1, $1, $2, $3, 0, 0, 0, 0, 0)",
               {uid, db_->now_ms(), settings_text(settings)});
    transaction.commit();
}

LeagueInfo LeagueStore::info() {
    DbRows rows;
    try {
        rows = db_->query(
            "SELECT uid, created_ms, settings, recorded, fitted, bots_version FROM league");
    } catch (const DatabaseError&) {
        throw DatabaseError(db_->name() + " holds no league");
    }
    // The table exists but does not hold exactly one row. create inserts that row together with
    // the table, so this is damage and not a database without a league.
    if (rows.size() != 1) {
        damaged(*db_, "no league row");
    }
    const DbRow& row = rows.front();
    LeagueInfo info;
    info.uid = row.text(0);
    info.created_ms = row.integer(1);
    info.settings = settings_of(*db_, row.text(2));
    info.games = row.integer(3);
    info.fitted = row.integer(4);
    info.bots_version = row.integer(5);
    return info;
}

std::vector<LeagueBot> LeagueStore::bots() {
    std::vector<LeagueBot> bots;
    for (const DbRow& row :
         db_->query(std::string("SELECT ") + kBotColumns + " FROM bots ORDER BY id")) {
        bots.push_back(bot_of(*db_, row));
    }
    return bots;
}

// Retired and suspended bots are found too, since the query looks at the name alone.
std::optional<LeagueBot> LeagueStore::bot_named(const std::string& name) {
    const DbRows rows =
        db_->query(std::string("SELECT ") + kBotColumns + " FROM bots WHERE name = $1", {name});
    if (rows.empty()) {
        return std::nullopt;
    }
    return bot_of(*db_, rows.front());
}

// Every transaction that changes the bots' rows takes the league's row
// first, as a record does to number itself. Two runners that took them in
// different orders (one a bot's row for a fit, the other the league's row
// for a record) would each wait for the other, until the database ended one
// of them with an error.
void LeagueStore::lock_league() {
    db_->query("SELECT id FROM league" + std::string(db_->lock_clause()));
}

// The version goes up when a bot is added, retired or suspended, not for new tallies or ratings.
// It is raised in the caller's transaction, so the new number and the change it announces become
// visible together.
void LeagueStore::bump_bots_version() {
    db_->query("UPDATE league SET bots_version = bots_version + 1");
}

LeagueBot LeagueStore::add_bot(const NewBot& bot) {
    DbTransaction transaction(*db_, true);
    // Retired bots count here as well, so their names stay taken. The UNIQUE constraint on the
    // name backs this check.
    if (!db_->query("SELECT id FROM bots WHERE name = $1", {bot.name}).empty()) {
        throw DatabaseError("the league already has a bot named " + bot.name);
    }
    // Raising the counter locks the league's row before the bot's row is written, which gives the
    // order lock_league asks for without a separate call.
    const std::int64_t id =
        db_->query("UPDATE league SET next_bot = next_bot + 1 RETURNING next_bot").at(0).integer(0);
    // retired_ms and the two rating columns are not listed and so start as NULL: not retired, not
    // rated. The empty suspended text means that the bot may play.
    db_->query("INSERT INTO bots (id, name, given, command, fingerprint, files, added_ms, "
               "suspended, games, wins, seats, rank_sum, score_sum, timeouts, crashes, "
               "failures_in_row) VALUES ($1, $2, $3, $4, $5, $6, $7, '', 0, 0, 0, 0, 0, 0, 0, 0)",
               {id, bot.name, bot.given, command_text(bot.command), bot.fingerprint,
                Json(bot.files).dump(), db_->now_ms()});
    bump_bots_version();
    transaction.commit();
    return *bot_named(bot.name);
}

bool LeagueStore::retire_bot(const std::string& name) {
    DbTransaction transaction(*db_, true);
    lock_league();
    // Only a bot not yet retired matches. An unknown name and a second retirement both give false,
    // and the first retirement time is kept.
    const DbRows rows = db_->query("UPDATE bots SET retired_ms = $1 WHERE name = $2 AND "
                                   "retired_ms IS NULL RETURNING id",
                                   {db_->now_ms(), name});
    if (rows.empty()) {
        return false;
    }
    bump_bots_version();
    transaction.commit();
    return true;
}

std::optional<LeagueGame> LeagueStore::claim_waiting(const std::string& runner,
                                                     std::int64_t lease_ms) {
    DbTransaction transaction(*db_, true);
    const std::int64_t now = db_->now_ms();
    // Takes the lowest numbered game that was given back or whose runner let its lease run out.
    // playing() tests lease_ms >= now, the exact opposite, so a game under way is either shown
    // there or free to be claimed here.
    const DbRows rows = db_->query(
        std::string("SELECT ") + kGameColumns +
            " FROM games WHERE state = 'queued' OR (state = 'playing' AND lease_ms < $1) "
            "ORDER BY id LIMIT 1" +
            std::string(db_->claim_clause()),
        {now});
    if (rows.empty()) {
        return std::nullopt;
    }
    LeagueGame game = game_of(*db_, rows.front());
    // The folder of the attempt before is kept, and the new attempt gets its own: game 7 on its
    // second attempt moves from "games/game-000007" to "games/game-000007-2". A released game also
    // counts as a further attempt, as release leaves the attempt number alone.
    game.earlier_folder = game.folder;
    game.attempt += 1;
    game.folder = attempt_folder(game.id, game.attempt);
    db_->query("UPDATE games SET state = 'playing', runner = $1, lease_ms = $2, attempt = $3, "
               "folder = $4, earlier_folder = $5, started_ms = $6 WHERE id = $7",
               {runner, now + lease_ms, static_cast<std::int64_t>(game.attempt), game.folder,
                game.earlier_folder, now, game.id});
    transaction.commit();
    return game;
}

LeagueGame LeagueStore::claim_new(std::size_t map, const std::vector<std::int64_t>& seats,
                                  const std::string& runner, std::int64_t lease_ms) {
    DbTransaction transaction(*db_, true);
    const std::int64_t now = db_->now_ms();
    // One statement takes the next number and reads the settings. The row stays locked until the
    // commit, so two runners cannot get the same game number.
    const DbRows rows =
        db_->query("UPDATE league SET next_game = next_game + 1 RETURNING next_game, settings");
    LeagueGame game;
    game.id = rows.at(0).integer(0);
    const LeagueSettings settings = settings_of(*db_, rows.at(0).text(1));
    game.map = map;
    // Game n plays with the league's seed plus n - 1, so seed 100 gives 100, 101, 102. The sum is
    // made in 64 bits and cut to 32, so it wraps: with seed 4294967295, game 2 gets 0.
    game.seed = static_cast<std::uint32_t>(settings.seed + static_cast<std::uint64_t>(game.id - 1));
    game.seats = seats;
    game.folder = attempt_folder(game.id, 1);
    // The game starts as 'playing' under the caller's lease and is not queued first, so no other
    // runner can claim it before that lease runs out.
    db_->query("INSERT INTO games (id, map, seed, seats, state, runner, lease_ms, attempt, folder, "
               "earlier_folder, created_ms, started_ms) VALUES ($1, $2, $3, $4, 'playing', $5, "
               "$6, 1, $7, '', $8, $8)",
               {game.id, static_cast<std::int64_t>(map), static_cast<std::int64_t>(game.seed),
                seats_text(seats), runner, now + lease_ms, game.folder, now});
    transaction.commit();
    return game;
}

// A runner must call this more often than its lease is long, or claim_waiting hands its games to
// others. A game already taken over carries the new runner's name and is not renewed here.
void LeagueStore::renew_leases(const std::string& runner, std::int64_t lease_ms) {
    DbTransaction transaction(*db_, true);
    db_->query("UPDATE games SET lease_ms = $1 WHERE runner = $2 AND state = 'playing'",
               {db_->now_ms() + lease_ms, runner});
    transaction.commit();
}

void LeagueStore::release(const LeagueGame& game, const std::string& runner) {
    DbTransaction transaction(*db_, true);
    // The runner's name in the condition matters: when the lease ran out and another runner took
    // the game, a late release changes nothing.
    db_->query("UPDATE games SET state = 'queued', runner = '', lease_ms = 0 WHERE id = $1 AND "
               "state = 'playing' AND runner = $2",
               {game.id, runner});
    transaction.commit();
}

void LeagueStore::expire_all_leases() {
    DbTransaction transaction(*db_, true);
    // State and runner stay as they are; only the time is cleared, so the next claim_waiting can
    // take these games at once. A runner still at work would extend its leases again through
    // renew_leases.
    db_->query("UPDATE games SET lease_ms = 0 WHERE state = 'playing'");
    transaction.commit();
}

// Stores a finished game once, with its seats, tallies and pairs in one transaction, so that the
// sums on the bots agree with the recorded games. result.players must have one entry for each of
// game.seats, in the same order.
bool LeagueStore::record(const LeagueGame& game, const GameResult& result,
                         const std::string& folder) {
    DbTransaction transaction(*db_, true);
    // The league's row is locked first, so that records are numbered in the
    // order they are committed, and a reader that has seen number n has seen
    // every record before it.
    const std::int64_t sequence =
        db_->query("UPDATE league SET recorded = recorded + 1 RETURNING recorded").at(0).integer(0);
    // The condition looks at the state, not the runner. If a game was played twice after a lease
    // ran out, the first result to arrive counts, whichever runner brings it.
    const DbRows updated = db_->query(
        "UPDATE games SET state = 'done', record_seq = $1, folder = $2, finished_ms = $3, "
        "turns = $4, end_reason = $5 WHERE id = $6 AND state <> 'done' RETURNING id",
        {sequence, folder, db_->now_ms(), static_cast<std::int64_t>(result.turns),
         result.end_reason, game.id});
    // The game was recorded before. The return has to come before the commit, because recorded was
    // already raised above and would otherwise count this game twice.
    if (updated.empty()) {
        return false;
    }
    for (std::size_t seat = 0; seat < result.players.size(); ++seat) {
        const PlayerResult& player = result.players[seat];
        db_->query("INSERT INTO seats (game_id, seat, bot_id, seat_rank, score, status, win) "
                   "VALUES ($1, $2, $3, $4, $5, $6, $7)",
                   {game.id, static_cast<std::int64_t>(seat), game.seats[seat],
                    static_cast<std::int64_t>(player.rank), static_cast<std::int64_t>(player.score),
                    std::string(status_name(player.status)),
                    static_cast<std::int64_t>(is_win(result, seat) ? 1 : 0)});
    }
    add_tallies(game, result);
    add_pairs(game, result);
    transaction.commit();
    return true;
}

// Adds one game to each bot that took part. A bot in two seats with ranks 1 and 3 gets games + 1,
// seats + 2 and rank_sum + 4, so averages of rank and score go by seats, not by games.
void LeagueStore::add_tallies(const LeagueGame& game, const GameResult& result) {
    // The set gives each bot once, however many seats it held.
    std::set<std::int64_t> bots(game.seats.begin(), game.seats.end());
    for (const std::int64_t bot : bots) {
        std::int64_t wins = 0;
        std::int64_t seats = 0;
        std::int64_t timeouts = 0;
        std::int64_t crashes = 0;
        double ranks = 0;
        double scores = 0;
        // Starting from true is sound because each bot in the set holds at least one seat, so the
        // loop below tests at least one.
        bool crashed_everywhere = true;
        std::string why;
        for (std::size_t seat = 0; seat < game.seats.size(); ++seat) {
            if (game.seats[seat] != bot) {
                continue;
            }
            const PlayerResult& player = result.players[seat];
            // One win at most for each game: a bot that wins with any of its seats gets 1, so wins
            // cannot exceed games.
            wins = wins || is_win(result, seat) ? 1 : 0;
            ++seats;
            ranks += player.rank;
            scores += player.score;
            timeouts += player.status == BotStatus::timeout ? 1 : 0;
            crashes += crashed_in(result, seat) ? 1 : 0;
            crashed_everywhere = crashed_everywhere && crashed_in(result, seat);
            // With several seats the last one gives the reason. It is used only if this game
            // brings the suspension.
            why = player.reason.empty() ? status_name(player.status) : player.reason;
        }
        db_->query("UPDATE bots SET games = games + 1, wins = wins + $1, seats = seats + $2, "
                   "rank_sum = rank_sum + $3, score_sum = score_sum + $4, "
                   "timeouts = timeouts + $5, crashes = crashes + $6 WHERE id = $7",
                   {wins, seats, ranks, scores, timeouts, crashes, bot});
        // This runs for games without a crash too, as that is what sets the count of failures in a
        // row back to 0. One seat that did not crash, or that timed out, is enough for that.
        count_failure(bot, crashed_everywhere, "crashed (" + why + ")");
    }
}

// Counts a failure or ends the run of them, and suspends the bot when the run reaches
// kSuspendAfter. It opens no transaction: the caller must hold one, with the league's row already
// locked.
void LeagueStore::count_failure(std::int64_t bot, bool failed, const std::string& why) {
    const DbRows rows = db_->query(
        "UPDATE bots SET failures_in_row = CASE WHEN $1 = 1 THEN failures_in_row + 1 ELSE 0 END "
        "WHERE id = $2 RETURNING failures_in_row, suspended",
        {static_cast<std::int64_t>(failed ? 1 : 0), bot});
    // A bot already suspended is left alone, so the first reason stays and bots_version is not
    // raised again for the same suspension.
    if (rows.empty() || rows.front().integer(0) < kSuspendAfter || !rows.front().text(1).empty()) {
        return;
    }
    db_->query(
        "UPDATE bots SET suspended = $1 WHERE id = $2",
        {"suspended after " + std::to_string(kSuspendAfter) + " games in a row: " + why, bot});
    bump_bots_version();
}

// Keeps both directions of a pair, so points of (a, b) and (b, a) add up to their meetings. For
// seats A, B, A with ranks 1, 2, 3, A meets B twice and beats it once: both rows get 1 point from
// 2 meetings.
void LeagueStore::add_pairs(const LeagueGame& game, const GameResult& result) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<double, std::int64_t>> sums;
    for (std::size_t a = 0; a < game.seats.size(); ++a) {
        for (std::size_t b = 0; b < game.seats.size(); ++b) {
            // Two seats of the same bot say nothing about it against others, so they are not a
            // meeting.
            if (game.seats[a] == game.seats[b]) {
                continue;
            }
            const int ra = result.players[a].rank;
            const int rb = result.players[b].rank;
            auto& sum = sums[{game.seats[a], game.seats[b]}];
            // The lower rank is the better one; a shared rank gives half a point to each side.
            sum.first += ra < rb ? 1.0 : ra == rb ? 0.5 : 0.0;
            sum.second += 1;
        }
    }
    // The sums over the seats are made first, so each pair needs one write for each game. The
    // statement adds to the stored row, or creates it at the first meeting.
    for (const auto& [pair, sum] : sums) {
        db_->query("INSERT INTO pairs (a, b, points, meetings) VALUES ($1, $2, $3, $4) "
                   "ON CONFLICT (a, b) DO UPDATE SET points = pairs.points + excluded.points, "
                   "meetings = pairs.meetings + excluded.meetings",
                   {pair.first, pair.second, sum.first, sum.second});
    }
}

// Ends a game that gave no result. It gets no record number and adds nothing to tallies or pairs,
// so the ratings do not see it, and claim_waiting does not offer it again. Each entry in blamed
// counts as one failure, so a bot should be listed once.
void LeagueStore::record_failure(const LeagueGame& game, const std::string& reason,
                                 const std::vector<std::int64_t>& blamed) {
    DbTransaction transaction(*db_, true);
    lock_league();
    const DbRows updated =
        db_->query("UPDATE games SET state = 'failed', failure = $1, finished_ms = $2 WHERE id = "
                   "$3 AND state = 'playing' RETURNING id",
                   {reason, db_->now_ms(), game.id});
    // The game is no longer under way, for instance because it was recorded meanwhile. No bot is
    // blamed then.
    if (updated.empty()) {
        return;
    }
    for (const std::int64_t bot : blamed) {
        count_failure(bot, true, "cannot start (" + reason + ")");
    }
    transaction.commit();
}

// Gives the games numbered above after, oldest record first, so a caller can go on from the last
// sequence it saw. Games without a record have a NULL number, which the comparison leaves out.
std::vector<RecordedGame> LeagueStore::recorded_since(std::int64_t after) {
    std::vector<RecordedGame> games;
    for (const DbRow& row : db_->query(
             "SELECT g.record_seq, g.id, g.map, s.bot_id, s.seat_rank FROM games g JOIN seats s "
             "ON s.game_id = g.id WHERE g.record_seq > $1 ORDER BY g.record_seq, s.seat",
             {after})) {
        const std::int64_t sequence = row.integer(0);
        // The join gives one row for each seat. The sorting puts the rows of a game next to each
        // other, so a changed number starts a new game and seats are added in seat order.
        if (games.empty() || games.back().sequence != sequence) {
            games.push_back(
                {sequence, row.integer(1), static_cast<std::size_t>(row.integer(2)), {}});
        }
        games.back().seats.push_back({row.integer(3), row.small(4)});
    }
    return games;
}

std::vector<PlayingGame> LeagueStore::playing() {
    std::vector<PlayingGame> games;
    const std::int64_t now = db_->now_ms();
    for (const DbRow& row :
         db_->query("SELECT id, folder, seats, started_ms, runner FROM games WHERE state = "
                    "'playing' AND lease_ms >= $1 ORDER BY id",
                    {now})) {
        games.push_back({row.integer(0), row.text(1), seats_of(*db_, row.text(2)), row.integer(3),
                         row.text(4)});
    }
    return games;
}

// Writes the ratings and, where due, a point for each bot's curve. games is the number of recorded
// games behind the fit, which info() gives back as fitted. Bots not in ratings keep what they had.
void LeagueStore::store_fit(const std::map<std::int64_t, Rating>& ratings, std::int64_t games) {
    DbTransaction transaction(*db_, true);
    lock_league();
    const std::int64_t now = db_->now_ms();
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> progress;
    // Read after the league's row is locked, so no record can change a bot's games between this
    // query and the points written below.
    for (const DbRow& row :
         db_->query("SELECT b.id, b.games, (SELECT MAX(p.bot_games) FROM rating_points p WHERE "
                    "p.bot_id = b.id) FROM bots b")) {
        // A bot without points has a NULL maximum, taken as 0, so its first point is due after its
        // first game.
        progress[row.integer(0)] = {row.integer(1), row.is_null(2) ? 0 : row.integer(2)};
    }
    for (const auto& [bot, rating] : ratings) {
        db_->query("UPDATE bots SET rating = $1, rating_interval = $2 WHERE id = $3",
                   {rating.elo, rating.interval, bot});
        // A bot id with no row gets a fresh entry of 0 and 0, for which past_milestone is false,
        // so no point is written.
        const auto [played, last] = progress[bot];
        if (past_milestone(played, last)) {
            db_->query("INSERT INTO rating_points (bot_id, bot_games, league_games, at_ms, rating, "
                       "rating_interval) VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING",
                       {bot, played, games, now, rating.elo, rating.interval});
        }
    }
    db_->query("UPDATE league SET fitted = $1", {games});
    transaction.commit();
}

std::vector<RatingPoint> LeagueStore::rating_points(std::int64_t bot) {
    std::vector<RatingPoint> points;
    for (const DbRow& row :
         db_->query("SELECT league_games, bot_games, at_ms, rating, rating_interval FROM "
                    "rating_points WHERE bot_id = $1 ORDER BY bot_games",
                    {bot})) {
        points.push_back(
            {row.integer(0), row.integer(1), row.integer(2), Rating{row.number(3), row.number(4)}});
    }
    return points;
}

// The outer key is the bot whose points are given, the inner key its opponent. Two bots that have
// not met have no entry.
std::map<std::int64_t, std::map<std::int64_t, PairRecord>> LeagueStore::pairs() {
    std::map<std::int64_t, std::map<std::int64_t, PairRecord>> records;
    for (const DbRow& row : db_->query("SELECT a, b, points, meetings FROM pairs")) {
        records[row.integer(0)][row.integer(1)] = {row.number(2), row.small(3)};
    }
    return records;
}

// The newest games by game number, not by time of finishing. Only record writes seats, so failed
// games and those still under way do not appear.
std::vector<BotGame> LeagueStore::recent_games(std::int64_t bot, int limit) {
    std::vector<BotGame> games;
    // DISTINCT makes the limit count games, not seats: without it, a bot holding two seats in each
    // game would get about half as many games back.
    for (const DbRow& row : db_->query(
             "SELECT g.id, g.folder, g.finished_ms, g.map, g.turns FROM games g WHERE g.id IN "
             "(SELECT DISTINCT s.game_id FROM seats s WHERE s.bot_id = $1 ORDER BY s.game_id "
             "DESC LIMIT $2) ORDER BY g.id DESC",
             {bot, static_cast<std::int64_t>(limit)})) {
        BotGame game;
        game.id = row.integer(0);
        game.folder = row.text(1);
        game.finished_ms = row.is_null(2) ? 0 : row.integer(2);
        game.map = static_cast<std::size_t>(row.integer(3));
        game.turns = row.is_null(4) ? 0 : row.small(4);
        // All seats of the game are read, the opponents' included, in seat order.
        for (const DbRow& seat : db_->query("SELECT bot_id, seat_rank, score, status FROM seats "
                                            "WHERE game_id = $1 ORDER BY seat",
                                            {game.id})) {
            game.seats.push_back({seat.integer(0), seat.small(1), seat.small(2), seat.text(3)});
        }
        games.push_back(std::move(game));
    }
    return games;
}

void LeagueStore::heartbeat(const std::string& runner, std::int64_t pid, const std::string& host) {
    DbTransaction transaction(*db_, true);
    // The first call adds the runner and later ones only move its time; host and pid stay as first
    // given.
    db_->query("INSERT INTO runners (id, host, pid, heartbeat_ms) VALUES ($1, $2, $3, $4) ON "
               "CONFLICT (id) DO UPDATE SET heartbeat_ms = excluded.heartbeat_ms",
               {runner, host, pid, db_->now_ms()});
    transaction.commit();
}

void LeagueStore::runner_stopped(const std::string& runner) {
    DbTransaction transaction(*db_, true);
    db_->query("DELETE FROM runners WHERE id = $1", {runner});
    transaction.commit();
}

// Counts runners whose last heartbeat is at most within_ms old. A killed runner does not reach
// runner_stopped and its row stays, so it is the age that drops it from the count. within_ms must
// be longer than the time between heartbeats.
int LeagueStore::live_runners(std::int64_t within_ms) {
    return db_
        ->query("SELECT COUNT(*) FROM runners WHERE heartbeat_ms >= $1",
                {db_->now_ms() - within_ms})
        .at(0)
        .small(0);
}

} // namespace arena
