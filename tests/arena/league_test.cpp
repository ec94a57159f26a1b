// Leagues: the fit kept up to date, the choice of games, the record in its
// database, and whole leagues run through the arena executable: bots added
// and removed while a runner plays, a runner killed in the middle of games,
// a bot that crashes every game.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "league/database.hpp"
#include "league/league.hpp"
#include "league/matchmaking.hpp"
#include "league/store.hpp"
#include "map/generator.hpp"
#include "rating/ratings.hpp"
#include "result/result_json.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/child.hpp"
#include "tests/support/files.hpp"
#include "tournament/summary.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

using Json = nlohmann::json;

// --- the fit and the choice of games ---------------------------------------

TEST(ArenaLeagueRatings, AFitKeptUpToDateGivesWhatAFreshFitGives) {
    std::mt19937 random(7);
    std::vector<RankedGame> games;
    RatingFitter kept(3);
    for (int g = 0; g < 60; ++g) {
        if (g == 30) {
            kept.add_players(2);
        }
        const int players = g < 30 ? 3 : 5;
        RankedGame game;
        for (int seat = 0; seat < 3; ++seat) {
            // Player p finishes ahead of lower ones more often than not.
            const int player = static_cast<int>(random() % static_cast<unsigned>(players));
            game.push_back({player, 1 + static_cast<int>(random() % 3) - (player > 2 ? 1 : 0)});
        }
        games.push_back(game);
        kept.add_game(game);
        if (g % 10 == 9) {
            kept.fit();
        }
    }
    const std::vector<Rating> fresh = fit_ratings(games, 5);
    const RatingFit fit = kept.fit();
    ASSERT_EQ(fit.ratings.size(), 5u);
    for (std::size_t p = 0; p < 5; ++p) {
        EXPECT_NEAR(fit.ratings[p].elo, fresh[p].elo, 1e-6) << "player " << p;
        EXPECT_NEAR(fit.ratings[p].interval, fresh[p].interval, 1e-6) << "player " << p;
        // The covariance's diagonal is the interval's own variance.
        const double variance = std::max(fit.model_covariance[p][p], fit.sandwich_covariance[p][p]);
        EXPECT_NEAR(1.959963984540054 * std::sqrt(variance), fresh[p].interval, 1e-6);
    }
}

// Plays chosen games with outcomes drawn at random among equal bots,
// refitting after each, as a runner does.
class Simulation {
public:
    Simulation(std::vector<int> maps, int bots) : matchmaker_(std::move(maps)) {
        for (int b = 1; b <= bots; ++b) {
            add_bot();
        }
    }

    std::int64_t add_bot() {
        const std::int64_t id = static_cast<std::int64_t>(active_.size()) + 1;
        active_.push_back(id);
        matchmaker_.set_active(active_);
        return id;
    }

    GameChoice play() {
        const std::optional<GameChoice> choice = matchmaker_.choose();
        EXPECT_TRUE(choice.has_value());
        matchmaker_.count(*choice);
        std::vector<int> ranks(choice->seats.size());
        for (std::size_t i = 0; i < ranks.size(); ++i) {
            ranks[i] = static_cast<int>(i) + 1;
        }
        std::shuffle(ranks.begin(), ranks.end(), random_);
        RankedGame game;
        std::set<std::int64_t> seen;
        for (std::size_t seat = 0; seat < ranks.size(); ++seat) {
            const std::int64_t bot = choice->seats[seat];
            if (view_.player.count(bot) == 0) {
                view_.player[bot] = view_.player.size();
                fitter_.add_players(1);
            }
            if (seen.insert(bot).second) {
                ++view_.games[bot];
            }
            game.push_back({static_cast<int>(view_.player[bot]), ranks[seat]});
        }
        fitter_.add_game(game);
        view_.fit = fitter_.fit();
        matchmaker_.set_fit(std::make_shared<FitView>(view_));
        return *choice;
    }

    const Matchmaker& matchmaker() const { return matchmaker_; }
    double interval(std::int64_t bot) const {
        return view_.fit.ratings[view_.player.at(bot)].interval;
    }

private:
    Matchmaker matchmaker_;
    std::vector<std::int64_t> active_;
    RatingFitter fitter_;
    FitView view_;
    std::mt19937 random_{11};
};

TEST(ArenaLeagueMatchmaking, SharesGamesMapsAndSeatsAlike) {
    Simulation league({4, 4}, 6);
    std::map<std::int64_t, std::map<std::pair<std::size_t, std::size_t>, int>> seats;
    for (int g = 0; g < 40; ++g) {
        const GameChoice game = league.play();
        std::set<std::int64_t> distinct(game.seats.begin(), game.seats.end());
        EXPECT_EQ(distinct.size(), 4u) << "six bots fill four seats without repeats";
        for (std::size_t seat = 0; seat < game.seats.size(); ++seat) {
            ++seats[game.seats[seat]][{game.map, seat}];
        }
    }
    const double mean = 40.0 * 4 / 6;
    for (std::int64_t bot = 1; bot <= 6; ++bot) {
        const int games = league.matchmaker().games_of(bot);
        EXPECT_GE(games, 0.7 * mean) << "bot " << bot;
        EXPECT_LE(games, 1.3 * mean) << "bot " << bot;
        // Eight places (two maps of four seats), each held about as often.
        int least = games;
        int most = 0;
        for (std::size_t map = 0; map < 2; ++map) {
            for (std::size_t seat = 0; seat < 4; ++seat) {
                const int held = seats[bot][{map, seat}];
                least = std::min(least, held);
                most = std::max(most, held);
            }
        }
        EXPECT_GE(least, 1) << "bot " << bot;
        EXPECT_LE(most - least, 3) << "bot " << bot;
    }
}

TEST(ArenaLeagueMatchmaking, ANewBotPlaysMostGamesUntilItsIntervalCatchesUp) {
    Simulation league({2}, 5);
    for (int g = 0; g < 200; ++g) {
        league.play();
    }
    const std::int64_t newcomer = league.add_bot();
    int with_newcomer = 0;
    int games = 0;
    for (; games < 200; ++games) {
        const GameChoice game = league.play();
        with_newcomer += std::count(game.seats.begin(), game.seats.end(), newcomer) > 0 ? 1 : 0;
        // No wider than the others': no longer the widest of all.
        double widest_other = 0;
        for (std::int64_t bot = 1; bot < newcomer; ++bot) {
            widest_other = std::max(widest_other, league.interval(bot));
        }
        const bool settled = league.interval(newcomer) <= widest_other;
        if (settled) {
            break;
        }
    }
    EXPECT_LT(games, 200) << "the newcomer's interval never came down to the others'";
    EXPECT_GE(games, 10) << "a newcomer is not settled by a handful of games";
    EXPECT_GE(with_newcomer, 0.8 * (games + 1)) << with_newcomer << " of " << games + 1;
}

// --- the record -------------------------------------------------------------

TEST(ArenaLeagueDatabase, AddressesNeverShowAPassword) {
    const struct {
        const char* url;
        const char* masked;
        const char* kept;
    } cases[] = {
        {"postgresql://league:s3cret@db.example:5433/arena",
         "postgresql://league:***@db.example:5433/arena",
         "postgresql://league@db.example:5433/arena"},
        {"postgresql://league@/arena?host=/tmp&password=s3cret",
         "postgresql://league@/arena?host=/tmp&password=***",
         "postgresql://league@/arena?host=/tmp"},
        {"postgres://db/arena", "postgres://db/arena", "postgres://db/arena"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(masked_url(c.url), c.masked);
        EXPECT_EQ(url_without_password(c.url), c.kept);
    }
}

GameResult result_of(const std::string& uid, const LeagueGame& game, std::vector<int> ranks) {
    GameResult result;
    result.seed = game.seed;
    result.turns = 10;
    result.tournament = TournamentGame{uid, static_cast<int>(game.id)};
    for (std::size_t seat = 0; seat < ranks.size(); ++seat) {
        PlayerResult player;
        player.bot = player.name = "bot" + std::to_string(game.seats[seat]);
        player.rank = ranks[seat];
        player.score = 3 - ranks[seat];
        result.players.push_back(player);
    }
    return result;
}

TEST(ArenaLeagueStore, RecordsAGameOnceAndGivesADeadRunnersGamesToAnother) {
    const std::filesystem::path folder = temporary_folder("league-store");
    LeagueStore store(open_sqlite((folder / "league.sqlite").string()));
    LeagueSettings settings;
    settings.maps = {{"maps/a.map", 2, "x"}};
    store.create(settings, "league-test");
    EXPECT_THROW(store.create(settings, "league-test"), DatabaseError);
    for (const char* name : {"a", "b"}) {
        store.add_bot({name, name, {{"/bin/true"}, {}}, "f", {}});
    }
    EXPECT_THROW(store.add_bot({"a", "a", {{"/bin/true"}, {}}, "f", {}}), DatabaseError);

    const LeagueGame first = store.claim_new(0, {1, 2}, "one", 60'000);
    const LeagueGame second = store.claim_new(0, {2, 1}, "one", 1);
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.seed, second.seed);
    EXPECT_TRUE(store.record(first, result_of("league-test", first, {1, 2}), first.folder));
    EXPECT_FALSE(store.record(first, result_of("league-test", first, {2, 1}), first.folder))
        << "a second report of a game is ignored";

    // The second game's lease runs out: another runner claims it, in a folder of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::optional<LeagueGame> taken = store.claim_waiting("two", 60'000);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->id, second.id);
    EXPECT_EQ(taken->earlier_folder, second.folder);
    EXPECT_NE(taken->folder, second.folder);
    EXPECT_FALSE(store.claim_waiting("three", 60'000).has_value()) << "claimed once only";
    EXPECT_TRUE(store.record(*taken, result_of("league-test", *taken, {1, 1}), taken->folder));
    EXPECT_FALSE(store.record(second, result_of("league-test", second, {1, 2}), second.folder))
        << "the runner that lost the game reports it too late";

    const LeagueInfo info = store.info();
    EXPECT_EQ(info.games, 2);
    const std::vector<RecordedGame> recorded = store.recorded_since(0);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].seats[0].rank, 1);
    EXPECT_EQ(recorded[1].seats[1].rank, 1);
    for (const LeagueBot& bot : store.bots()) {
        EXPECT_EQ(bot.games, 2) << bot.name;
        EXPECT_EQ(bot.seats, 2) << bot.name;
    }
    const auto pairs = store.pairs();
    EXPECT_DOUBLE_EQ(pairs.at(1).at(2).points, 1.5);
    EXPECT_EQ(pairs.at(1).at(2).meetings, 2);
}

// --- whole leagues ------------------------------------------------------------

const std::string kArena = ARENA_TEST_ARENA;
const std::string kMock = ARENA_TEST_MOCK_BOT;

support::RunResult league(const std::filesystem::path& folder,
                          const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kArena, "league"};
    argv.insert(argv.end(), args.begin(), args.end());
    return support::run(argv, folder, "");
}

std::string write_map(const std::filesystem::path& folder, const std::string& name, int players,
                      std::uint32_t seed) {
    const std::filesystem::path file = folder / name;
    write_file_atomically(file, format_map(generate_map({players, 16, 16, seed, 1})));
    return file.string();
}

// A league of two-player games of a few turns in folder/league.
std::filesystem::path new_league(const std::filesystem::path& folder, int turns,
                                 std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"new",        "league",
                                     "--map",      write_map(folder, "a.map", 2, 3),
                                     "--map",      write_map(folder, "b.map", 2, 4),
                                     "--turns",    std::to_string(turns),
                                     "--turntime", "5000",
                                     "--loadtime", "30000"};
    args.insert(args.end(), more.begin(), more.end());
    const support::RunResult made = league(folder, args);
    EXPECT_EQ(made.exit.code, 0) << made.err;
    return folder / "league";
}

Json show(const std::filesystem::path& folder) {
    const support::RunResult shown = league(folder, {"show", "league", "--json", "--all"});
    EXPECT_EQ(shown.exit.code, 0) << shown.err;
    return Json::parse(shown.out);
}

const Json& bot_in(const Json& table, const std::string& name) {
    for (const Json& bot : table.at("bots")) {
        if (bot.at("name") == name) {
            return bot;
        }
    }
    throw std::runtime_error("no bot " + name + " in " + table.dump());
}

std::int64_t recorded_games(const std::filesystem::path& league_folder) {
    return League::open(league_folder).store().info().games;
}

template <typename Condition>
bool wait_for(Condition condition, std::chrono::seconds longest = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + longest;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

support::Child start_runner(const std::filesystem::path& folder, const std::string& log,
                            std::vector<std::string> more = {}) {
    std::vector<std::string> argv = {kArena, "league", "run", "league"};
    argv.insert(argv.end(), more.begin(), more.end());
    return support::Child({.argv = argv,
                           .directory = folder,
                           .output = support::Stream::from_file(folder / (log + ".out")),
                           .errors = support::Stream::from_file(folder / (log + ".err"))});
}

TEST(ArenaLeague, PlaysAndRatesSnapshotsOfItsBots) {
    const std::filesystem::path folder = temporary_folder("league-basic");
    const std::filesystem::path dir = new_league(folder, 20);
    EXPECT_EQ(league(folder, {"new", "league"}).exit.code, 2) << "a league is made once";

    // A bot that cannot start, or a name the league cannot take, is refused
    // before anything is written.
    const struct {
        std::string bot;
        std::string said;
    } refused[] = {{"ghost=./no-such-bot", "no such file"},
                   {"randon", "did you mean random?"},
                   {".up=" + kMock + " idle", "cannot name"}};
    for (const auto& bad : refused) {
        const support::RunResult added = league(folder, {"add", "league", bad.bot});
        EXPECT_EQ(added.exit.code, 2) << bad.bot;
        EXPECT_NE(added.err.find(bad.said), std::string::npos) << added.err;
    }
    const support::RunResult twins =
        league(folder, {"add", "league", "twin=" + kMock + " idle", "twin=" + kMock + " walk"});
    EXPECT_EQ(twins.exit.code, 2);
    EXPECT_NE(twins.err.find("given twice"), std::string::npos) << twins.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "bots"));

    // A script of the current folder is copied: editing it afterwards changes
    // nothing in the league.
    support::write_file(
        folder / "bot.sh",
        "#!/bin/sh\nwhile read -r line; do\n  case \"$line\" in ready|go) echo go ;; "
        "esac\ndone\n");
    std::filesystem::permissions(folder / "bot.sh", std::filesystem::perms(0755));
    for (const std::string& bot : {std::string("script=./bot.sh"), "idle=" + kMock + " idle"}) {
        const support::RunResult added = league(folder, {"add", "league", bot});
        ASSERT_EQ(added.exit.code, 0) << added.err;
    }
    EXPECT_EQ(league(folder, {"add", "league", "idle=" + kMock + " walk"}).exit.code, 2)
        << "a name is given once";
    const std::string fingerprint = bot_in(show(folder), "script").at("fingerprint");
    support::write_file(folder / "bot.sh", "#!/bin/sh\nexit 3\n");

    const support::RunResult run = league(folder, {"run", "league", "--games", "6", "--jobs", "3"});
    ASSERT_EQ(run.exit.code, 0) << run.err;
    EXPECT_NE(run.out.find("6 games"), std::string::npos) << run.out;
    const Json table = show(folder);
    EXPECT_EQ(table.at("games"), 6);
    EXPECT_EQ(table.at("fitted_games"), 6);
    const Json& script = bot_in(table, "script");
    EXPECT_EQ(script.at("fingerprint"), fingerprint);
    EXPECT_EQ(script.at("games"), 6);
    EXPECT_EQ(script.at("crashes"), 0) << "the league ran its copy, not the edited file";
    EXPECT_TRUE(script.at("rating").is_number());
    const support::RunResult matrix = league(folder, {"show", "league", "--matrix"});
    EXPECT_NE(matrix.out.find("script"), std::string::npos) << matrix.out;
    EXPECT_NE(matrix.out.find("(6)"), std::string::npos) << matrix.out;

    // A command of the machine's programs alone has nothing to copy.
    const support::RunResult plain = league(folder, {"add", "league", "plain=/bin/true"});
    EXPECT_EQ(plain.exit.code, 0) << plain.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "bots/plain"));
}

TEST(ArenaLeague, BotsJoinAndLeaveWhileARunnerPlays) {
    const std::filesystem::path folder = temporary_folder("league-live");
    const std::filesystem::path dir = new_league(folder, 30);
    for (const std::string& bot :
         {"a=" + kMock + " --delay 5 walk", "b=" + kMock + " --delay 5 idle"}) {
        ASSERT_EQ(league(folder, {"add", "league", bot}).exit.code, 0);
    }
    support::Child runner = start_runner(folder, "run", {"--jobs", "2"});
    ASSERT_TRUE(wait_for([&] { return recorded_games(dir) >= 2; }));

    const support::RunResult second = league(folder, {"run", "league"});
    EXPECT_EQ(second.exit.code, 2);
    EXPECT_NE(second.err.find("another runner"), std::string::npos) << second.err;

    ASSERT_EQ(league(folder, {"add", "league", "c=" + kMock + " --delay 5 walk"}).exit.code, 0);
    ASSERT_TRUE(wait_for([&] { return bot_in(show(folder), "c").at("games").get<int>() >= 3; }))
        << "a bot added while the league runs gets games in that run";

    ASSERT_EQ(league(folder, {"remove", "league", "a"}).exit.code, 0);
    const int a_games = bot_in(show(folder), "a").at("games");
    const std::int64_t at_removal = recorded_games(dir);
    ASSERT_TRUE(wait_for([&] { return recorded_games(dir) >= at_removal + 6; }));
    // At most the games that were under way when it left.
    EXPECT_LE(bot_in(show(folder), "a").at("games").get<int>(), a_games + 2);

    runner.kill(SIGINT);
    const support::ExitInfo ended = runner.wait();
    EXPECT_FALSE(ended.signalled);
    EXPECT_EQ(ended.code, 0) << support::read_file(folder / "run.err");
    League kept = League::open(dir);
    EXPECT_TRUE(kept.store().playing().empty()) << "Ctrl-C finishes the games in progress";

    const Json table = show(folder);
    EXPECT_EQ(bot_in(table, "a").at("state"), "retired");
    const support::RunResult shown = league(folder, {"show", "league"});
    EXPECT_EQ(shown.out.find(" a "), std::string::npos) << "a retired bot leaves the table";
}

TEST(ArenaLeague, AKilledRunnerLosesNoGameAndRecordsNoneTwice) {
    const std::filesystem::path folder = temporary_folder("league-kill");
    const std::filesystem::path dir = new_league(folder, 20, {"--keep", "replays"});
    for (const std::string& bot :
         {"a=" + kMock + " --delay 3 walk", "b=" + kMock + " --delay 3 idle",
          "c=" + kMock + " --delay 2 walk"}) {
        ASSERT_EQ(league(folder, {"add", "league", bot}).exit.code, 0);
    }
    {
        support::Child runner = start_runner(folder, "killed", {"--jobs", "3"});
        ASSERT_TRUE(wait_for([&] { return recorded_games(dir) >= 4; }));
        runner.kill(SIGKILL);
        runner.wait();
    }
    const support::RunResult again =
        league(folder, {"run", "league", "--games", "4", "--jobs", "3"});
    ASSERT_EQ(again.exit.code, 0) << again.err;

    League kept = League::open(dir);
    const std::string uid = kept.uid();
    // By game number, so that the fit takes them in the league's order.
    std::map<int, GameResult> results;
    std::set<int> numbers;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "games")) {
        if (entry.path().filename() == "result.json") {
            GameResult result = parse_result_json(support::read_file(entry.path()), entry.path());
            ASSERT_TRUE(result.tournament.has_value());
            EXPECT_EQ(result.tournament->id, uid);
            const int number = result.tournament->number;
            EXPECT_TRUE(numbers.insert(number).second) << "game " << number << " twice";
            results.emplace(number, std::move(result));
        }
    }
    const std::vector<RecordedGame> recorded = kept.store().recorded_since(0);
    std::set<int> recorded_numbers;
    for (const RecordedGame& game : recorded) {
        recorded_numbers.insert(static_cast<int>(game.id));
    }
    EXPECT_EQ(recorded_numbers, numbers) << "every finished game recorded, once";
    EXPECT_EQ(static_cast<std::size_t>(kept.store().info().games), results.size());

    // The table is the fit of the games' own result files.
    std::vector<const GameResult*> pointers;
    for (const auto& [number, result] : results) {
        pointers.push_back(&result);
    }
    const TournamentSummary summary = summarize(pointers);
    const Json table = show(folder);
    ASSERT_EQ(summary.bots.size(), 3u);
    for (const BotSummary& bot : summary.bots) {
        const Json& line = bot_in(table, bot.name);
        EXPECT_NEAR(line.at("rating").get<double>(), bot.rating.elo, 1e-6) << bot.name;
        EXPECT_NEAR(line.at("interval").get<double>(), bot.rating.interval, 1e-6) << bot.name;
        EXPECT_EQ(line.at("games"), bot.games) << bot.name;
        EXPECT_EQ(line.at("wins"), bot.wins) << bot.name;
    }
}

TEST(ArenaLeague, SuspendsABotThatCrashesEveryGame) {
    const std::filesystem::path folder = temporary_folder("league-crash");
    new_league(folder, 20);
    for (const std::string& bot :
         {"a=" + kMock + " walk", "b=" + kMock + " idle", "broken=" + kMock + " crash-at 1"}) {
        ASSERT_EQ(league(folder, {"add", "league", bot}).exit.code, 0);
    }
    const support::RunResult run = league(folder, {"run", "league", "--games", "8", "--jobs", "1"});
    ASSERT_EQ(run.exit.code, 0) << run.err;
    EXPECT_NE(run.err.find("bot broken suspended"), std::string::npos) << run.err;
    const Json table = show(folder);
    const Json& broken = bot_in(table, "broken");
    EXPECT_EQ(broken.at("state"), "suspended");
    EXPECT_EQ(broken.at("games"), kSuspendAfter);
    EXPECT_NE(broken.at("reason").get<std::string>().find("crashed"), std::string::npos);
    const support::RunResult shown = league(folder, {"show", "league"});
    EXPECT_NE(shown.out.find("suspended after 3 games in a row"), std::string::npos) << shown.out;
}

} // namespace
} // namespace arena::test
