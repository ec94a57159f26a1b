#pragma once

// What a league keeps in its database, and every change to it, each in one
// transaction: its settings and maps, its bots, its games from the moment a
// runner claims one to the moment its result is recorded (once, whatever
// happens), the tallies the table shows and the ratings of the latest fit.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "league/database.hpp"
#include "rating/ratings.hpp"
#include "result/result.hpp"

namespace arena {

struct LeagueMap {
    // Relative to the league's folder.
    std::string file;
    int players = 0;
    std::string digest;
};

// What decides a league's games.
struct LeagueSettings {
    std::vector<LeagueMap> maps;
    // The game settings as options of "arena play", without the seed.
    std::vector<std::string> play_options;
    std::string keep = "results";
    std::uint32_t seed = 0;
};

struct LeagueInfo {
    // Unique to the league; every game's result.json carries it.
    std::string uid;
    std::int64_t created_ms = 0;
    LeagueSettings settings;
    // Results recorded, and how many of them the stored ratings were fitted to.
    std::int64_t games = 0;
    std::int64_t fitted = 0;
    // Counts every change to the bots, so that a runner knows when to read them again.
    std::int64_t bots_version = 0;
};

// A bot's command as kept: the words, some of them paths relative to the
// league's folder (its snapshot), so that the league may be seen at another
// path on another machine.
struct KeptCommand {
    std::vector<std::string> words;
    // The words that are paths inside the league's folder.
    std::vector<std::size_t> inside;
};

struct LeagueBot {
    std::int64_t id = 0;
    std::string name;
    // As the user gave it to "add".
    std::string given;
    KeptCommand command;
    std::string fingerprint;
    std::int64_t added_ms = 0;
    std::optional<std::int64_t> retired_ms;
    // Why the bot plays no more, when it was suspended.
    std::string suspended;
    int games = 0;
    int wins = 0;
    int seats = 0;
    double rank_sum = 0;
    double score_sum = 0;
    int timeouts = 0;
    int crashes = 0;
    int failures_in_row = 0;
    std::optional<Rating> rating;

    bool active() const { return !retired_ms && suspended.empty(); }
};

// A game claimed by a runner.
struct LeagueGame {
    std::int64_t id = 0;
    std::size_t map = 0;
    std::uint32_t seed = 0;
    // Bot ids by seat.
    std::vector<std::int64_t> seats;
    int attempt = 1;
    // Relative to the league's folder: where this attempt is played.
    std::string folder;
    // Where the attempt before this one was played, when a runner that died
    // left the game: its result may be there.
    std::string earlier_folder;
};

// A recorded game as the ratings and the choice of games need it.
struct RecordedGame {
    std::int64_t sequence = 0;
    std::int64_t id = 0;
    std::size_t map = 0;
    struct Seat {
        std::int64_t bot = 0;
        int rank = 0;
    };
    std::vector<Seat> seats;
};

// A game being played now, for the page.
struct PlayingGame {
    std::int64_t id = 0;
    std::string folder;
    std::vector<std::int64_t> seats;
    std::int64_t started_ms = 0;
    std::string runner;
};

// A bot's part in one recorded game, for its page.
struct BotGame {
    std::int64_t id = 0;
    std::string folder;
    std::int64_t finished_ms = 0;
    std::size_t map = 0;
    int turns = 0;
    struct Seat {
        std::int64_t bot = 0;
        int rank = 0;
        int score = 0;
        std::string status;
    };
    std::vector<Seat> seats;
};

struct RatingPoint {
    std::int64_t league_games = 0;
    std::int64_t bot_games = 0;
    std::int64_t at_ms = 0;
    Rating rating;
};

// The new bot's record, as "add" made it.
struct NewBot {
    std::string name;
    std::string given;
    KeptCommand command;
    std::string fingerprint;
    std::vector<std::string> files;
};

// Games in a row that a bot crashed in (or could not start for) before it is
// suspended.
inline constexpr int kSuspendAfter = 3;

class LeagueStore {
public:
    explicit LeagueStore(std::unique_ptr<Database> database);

    Database& database() { return *db_; }

    // Makes the tables and the league's first row; throws DatabaseError when
    // the database already holds a league.
    void create(const LeagueSettings& settings, const std::string& uid);
    LeagueInfo info();

    std::vector<LeagueBot> bots();
    std::optional<LeagueBot> bot_named(const std::string& name);
    // Throws DatabaseError for a name the league already has.
    LeagueBot add_bot(const NewBot& bot);
    // False when the league has no such bot or it was retired before.
    bool retire_bot(const std::string& name);

    // A game that waits for a runner (released, or left by a runner whose
    // lease ran out), now claimed by this one.
    std::optional<LeagueGame> claim_waiting(const std::string& runner, std::int64_t lease_ms);
    // A new game, claimed by this runner.
    LeagueGame claim_new(std::size_t map, const std::vector<std::int64_t>& seats,
                         const std::string& runner, std::int64_t lease_ms);
    // Keeps this runner's games its own for lease_ms more.
    void renew_leases(const std::string& runner, std::int64_t lease_ms);
    // Gives a game back for another runner (or this one) to play from the start.
    void release(const LeagueGame& game, const std::string& runner);
    // Makes every game a runner of this folder was playing claimable at once;
    // for an SQLite league, whose only runner holds its lock.
    void expire_all_leases();

    // Records the result of the game found in folder; false, changing
    // nothing, when the game was recorded before. Suspends a bot that has
    // crashed in kSuspendAfter games in a row.
    bool record(const LeagueGame& game, const GameResult& result, const std::string& folder);
    // A game that gave no result. Bots the reason names as unable to start
    // count it as a crash.
    void record_failure(const LeagueGame& game, const std::string& reason,
                        const std::vector<std::int64_t>& blamed);

    // Recorded games with a sequence number above `after`, in order.
    std::vector<RecordedGame> recorded_since(std::int64_t after);
    std::vector<PlayingGame> playing();

    // The ratings of a fit over the first `games` recorded games, and a point
    // of the rating history for each bot that reached its next milestone.
    void store_fit(const std::map<std::int64_t, Rating>& ratings, std::int64_t games);
    std::vector<RatingPoint> rating_points(std::int64_t bot);
    // records[a][b] for bot ids.
    std::map<std::int64_t, std::map<std::int64_t, PairRecord>> pairs();
    std::vector<BotGame> recent_games(std::int64_t bot, int limit);

    // A runner says it is alive; a runner that stops says so too.
    void heartbeat(const std::string& runner, std::int64_t pid, const std::string& host);
    void runner_stopped(const std::string& runner);
    // Runners whose last word is younger than within_ms.
    int live_runners(std::int64_t within_ms);

private:
    void lock_league();
    void bump_bots_version();
    void add_tallies(const LeagueGame& game, const GameResult& result);
    void add_pairs(const LeagueGame& game, const GameResult& result);
    void count_failure(std::int64_t bot, bool failed, const std::string& why);

    std::unique_ptr<Database> db_;
};

// The game folder of an attempt, relative to the league's folder.
std::string attempt_folder(std::int64_t game, int attempt);

// Whether a bot that has played `games` games has passed the milestone after
// its last point of history at `last`: every game up to 20, then every 5%.
bool past_milestone(std::int64_t games, std::int64_t last);

} // namespace arena
