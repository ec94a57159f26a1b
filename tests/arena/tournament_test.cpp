// Tournaments: the plan and its identity, the table, and whole tournaments run
// through the arena executable: interrupted and resumed, collected from
// damaged and mixed folders, and spread over GNU parallel.
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "map/generator.hpp"
#include "match/keep.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/child.hpp"
#include "tests/support/files.hpp"
#include "tournament/plan.hpp"
#include "tournament/report.hpp"
#include "tournament/resume.hpp"
#include "tournament/summary.hpp"
#include "tournament/table_csv.hpp"
#include "util/csv.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

// The seed is what tells one test map from another: writing the same name with another seed
// replaces the map in place, which the plan test uses to change a tournament without changing any
// path.
std::string write_map(const std::filesystem::path& folder, const std::string& name, int players,
                      std::uint32_t seed) {
    const std::filesystem::path file = folder / name;
    write_file_atomically(file, format_map(generate_map({players, 16, 16, seed, 1})));
    return file.string();
}

// The base from which the plan tests start: two maps and two bots, so four games make one full
// round of maps and seats. The tournament's folder is only named here; the maps lie beside it, not
// in it.
TournamentOptions two_map_options(const std::filesystem::path& folder) {
    TournamentOptions options;
    options.map_files = {write_map(folder, "a.map", 2, 1), write_map(folder, "b.map", 2, 2)};
    options.bots = {"x", "y"};
    options.games = 6;
    options.settings.seed = 10;
    options.folder = folder / "t";
    return options;
}

// The map changes fastest, then the seats, then the seed. For game n the map is (n - 1) % 2, the
// seats turn every two games, and the seed is 10 + (n - 1) / 4. Game 5 therefore starts the second
// round with a.map, x before y and seed 11.
TEST(ArenaTournament, RotatesSeatsOverEveryMapBeforeTheSeedMoves) {
    const std::filesystem::path folder = temporary_folder("plan");
    const TournamentPlan plan = make_plan(two_map_options(folder));
    const std::vector<std::vector<std::string>> seats = {{"x", "y"}, {"x", "y"}, {"y", "x"},
                                                         {"y", "x"}, {"x", "y"}, {"x", "y"}};
    const char* maps[] = {"a.map", "b.map", "a.map", "b.map", "a.map", "b.map"};
    const std::uint32_t seeds[] = {10, 10, 10, 10, 11, 11};
    for (int n = 1; n <= 6; ++n) {
        const PlannedGame game = planned_game(plan, n);
        const auto g = static_cast<std::size_t>(n - 1);
        EXPECT_EQ(game.seats, seats[g]) << "game " << n;
        EXPECT_EQ(std::filesystem::path(game.map).filename(), maps[g]);
        EXPECT_TRUE(std::filesystem::path(game.map).is_absolute());
        EXPECT_EQ(game.seed, seeds[g]) << "game " << n;
    }
    // The number in a game's folder is padded to three digits, so names sort in the order of the
    // games.
    EXPECT_EQ(planned_game(plan, 6).folder, folder / "t" / "game-006");
}

// The test first compares plans in memory, then stores one with remember_plan and tries to put
// others in its place, and last damages the stored text. The order matters: the later steps read
// the file that remember_plan left.
TEST(ArenaTournament, PlanIdNamesWhatDecidesTheGamesAndAFolderKeepsItsPlan) {
    const std::filesystem::path folder = temporary_folder("identity");
    const TournamentOptions base = two_map_options(folder);
    const TournamentPlan plan = make_plan(base);
    EXPECT_EQ(plan.id.size(), 16u);
    EXPECT_EQ(make_plan(base).id, plan.id) << "the same plan has the same id";
    TournamentOptions elsewhere = base;
    elsewhere.folder = folder / "u";
    EXPECT_EQ(make_plan(elsewhere).id, plan.id) << "the folder is not part of the id";

    // Each row changes one setting of the base, so plan_differences must give exactly one line.
    // The lambdas capture nothing, which lets them convert to plain function pointers.
    const struct {
        const char* what;
        void (*change)(TournamentOptions&);
        const char* difference;
    } changes[] = {
        {"turns", [](TournamentOptions& o) { o.settings.turns = 50; },
         "--turns 500 there, 50 here"},
        {"seed", [](TournamentOptions& o) { o.settings.seed = 3; }, "--seed 10 there, 3 here"},
        {"bots",
         [](TournamentOptions& o) {
             o.bots = {"y", "x"};
         },
         "bots x y there, y x here"},
        {"no timeout", [](TournamentOptions& o) { o.settings.no_timeout = true; },
         "--no-timeout not given there, given here"},
    };
    // This call stores the plan in its folder. Each changed plan below has the same folder, so it
    // meets this one and must be refused as a usage error that quotes the difference.
    remember_plan(plan);
    for (const auto& change : changes) {
        TournamentOptions options = base;
        change.change(options);
        const TournamentPlan other = make_plan(options);
        EXPECT_NE(other.id, plan.id) << change.what;
        const std::vector<std::string> differences = plan_differences(plan, other);
        ASSERT_EQ(differences.size(), 1u) << change.what;
        EXPECT_EQ(differences[0], change.difference);
        try {
            remember_plan(other);
            ADD_FAILURE() << "another plan was accepted: " << change.what;
        } catch (const Error& refused) {
            EXPECT_EQ(refused.kind(), ErrorKind::usage);
            EXPECT_NE(std::string(refused.what()).find(change.difference), std::string::npos)
                << refused.what();
        }
    }
    // A map changed in place is another tournament too.
    write_map(folder, "b.map", 2, 99);
    // The path and the options are the same as before; only the map's content differs. So
    // make_plan must take the content into account, and the difference names the map, not an
    // option.
    EXPECT_EQ(plan_differences(plan, make_plan(base)),
              std::vector<std::string>{"map " + (folder / "b.map").string() +
                                       " has changed since the plan was made"});

    // After the four refusals the folder must still hold the first plan, unchanged by the
    // attempts.
    const std::optional<TournamentPlan> kept = read_kept_plan(plan.folder);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->id, plan.id);
    EXPECT_TRUE(plan_differences(*kept, plan).empty());
    std::string edited = support::read_file(plan_file(plan.folder));
    // The text found and its replacement are both ten characters long, so the document stays valid
    // JSON and only the seed differs. The stored id then no longer fits the fields, and that is
    // what the parser must notice.
    edited.replace(edited.find("\"seed\": 10"), 10, "\"seed\": 11");
    EXPECT_EQ(error_kind_of([&] { parse_plan_json(edited, "plan.json"); }), ErrorKind::input)
        << "a plan edited by hand no longer matches its id";
    // A plan found in a collected tree may come from anywhere: a field of the
    // wrong kind or out of its type's range is refused, never converted.
    const std::string original = support::read_file(plan_file(plan.folder));
    // Each pair is a piece of the stored text and what replaces it. 4294967297 is 2^32 + 1, which
    // would become the right value 1 if it were cut to 32 bits. The seed's row moves the old
    // number to a key of its own, so that the JSON stays well formed. Seven first games are more
    // than the six planned.
    for (const auto& [field, damage] : std::vector<std::pair<std::string, std::string>>{
             {"\"games\": 6", "\"games\": 1e300"},
             {"\"games\": 6", "\"games\": \"six\""},
             {"\"games\": 6", "\"games\": 6.5"},
             {"\"version\": 2", "\"version\": -1e300"},
             {"\"first_games\": 6", "\"first_games\": 7"},
             {"\"chunk\": 1", "\"chunk\": 4294967297"},
             {"\"seed\": ", "\"seed\": -1e300, \"was\": "},
             {"\"players\": 2", "\"players\": 1e20"},
         }) {
        std::string damaged = original;
        const std::size_t at = damaged.find(field);
        // Without this check a change in the layout of the plan file would make the replacement
        // throw instead of saying which field was not found.
        ASSERT_NE(at, std::string::npos) << field << " in\n" << original;
        damaged.replace(at, field.size(), damage);
        EXPECT_EQ(error_kind_of([&] { parse_plan_json(damaged, "plan.json"); }), ErrorKind::input)
            << damage;
    }
}

// Reading sorts the numbers and drops repeats, so 3-5,4 gives 3, 4, 5; writing joins neighbours
// into ranges. The second argument is the highest number allowed: 21 is refused with 20, as are 0,
// a range that runs backwards, an empty part and a trailing space.
TEST(ArenaTournament, GameNumberRangesReadAndWrite) {
    EXPECT_EQ(parse_ranges("4,17-18,2", 20), (std::vector<int>{2, 4, 17, 18}));
    EXPECT_EQ(parse_ranges("3-5,4", 5), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(format_ranges({1, 2, 3, 5, 7, 8}), "1-3,5,7-8");
    EXPECT_EQ(format_ranges({}), "");
    for (const char* bad : {"", "0", "21", "5-3", "1,,2", "x", "1-", "-2", "2 "}) {
        EXPECT_EQ(error_kind_of([&] { parse_ranges(bad, 20); }), ErrorKind::usage) << bad;
    }
}

// The command and the name are the same here; a test that needs them to differ sets bot
// afterwards. Times, reason and left_turn stay at their defaults.
PlayerResult player(const std::string& bot, int rank, int score, BotStatus status,
                    int ignored = 0) {
    PlayerResult result;
    result.bot = bot;
    result.name = bot;
    result.rank = rank;
    result.score = score;
    result.status = status;
    result.ignored_orders = ignored;
    return result;
}

// Three games are made by hand so that each column of the table can be worked out on paper. Games
// and wins count once for a game even if a bot holds two seats in it, while the means run over
// seats.
TEST(ArenaTournament, TableCountsGamesAndWinsNotSharedWithALeaver) {
    std::vector<GameResult> games(3);
    // a and b share first place, but b timed out: neither wins.
    games[0].players = {player("a", 1, 3, BotStatus::ok), player("b", 1, 3, BotStatus::timeout, 2)};
    // b and a share first place and both played on: both win.
    games[1].players = {player("b", 1, 5, BotStatus::ok, 1),
                        player("a", 1, 5, BotStatus::eliminated)};
    // a holds two seats of one game: one game, one win.
    games[2].players = {player("a", 1, 4, BotStatus::ok), player("b", 3, 0, BotStatus::flooded),
                        player("a", 2, 2, BotStatus::ok)};
    for (std::size_t seat = 0; seat < 2; ++seat) {
        EXPECT_FALSE(is_win(games[0], seat));
        EXPECT_TRUE(is_win(games[1], seat));
    }
    // summarize takes pointers, so games must stay alive and must not grow while they are in use.
    std::vector<const GameResult*> all;
    for (const GameResult& game : games) {
        all.push_back(&game);
    }
    const TournamentSummary summary = summarize(all);
    EXPECT_EQ(summary.games, 3);
    ASSERT_EQ(summary.bots.size(), 2u);
    const BotSummary& a = summary.bots[0];
    const BotSummary& b = summary.bots[1];
    EXPECT_EQ(a.bot, "a") << "the better record rates higher";
    EXPECT_GT(a.rating.elo, 0);
    // With two bots the ratings lie evenly around zero: what one gains the other loses. The
    // tolerance leaves room for rounding.
    EXPECT_NEAR(a.rating.elo, -b.rating.elo, 1e-9);
    EXPECT_EQ(a.games, 3);
    EXPECT_EQ(a.wins, 2);
    // Over a's four seats the ranks are 1, 1, 1 and 2, which makes 5 / 4, and the scores 3, 5, 4
    // and 2, which makes 14 / 4. Dividing by its three games would give other values.
    EXPECT_DOUBLE_EQ(a.mean_rank, 5.0 / 4);
    EXPECT_DOUBLE_EQ(a.mean_score, 14.0 / 4);
    EXPECT_EQ(b.games, 3);
    EXPECT_EQ(b.wins, 1);
    EXPECT_EQ(b.timeouts, 1);
    // The flooded status of the third game counts in the crashes column; the timeout has a column
    // of its own.
    EXPECT_EQ(b.crashes, 1);
    EXPECT_EQ(b.ignored_orders, 3);
    // a above b: level in the first two games, above twice in the third.
    EXPECT_EQ(summary.pairs[0][1].meetings, 4);
    // The indices follow the order of summary.bots, so this is a against b. Two shared places give
    // half a point each and two places above give one each: 0.5 + 0.5 + 1 + 1 = 3 of 4 meetings.
    EXPECT_DOUBLE_EQ(summary.pairs[0][1].points, 3.0);
}

// Fields are checked alone first, then within whole rows. A comma, a double quote, a line feed or
// a carriage return puts a field in quotes, with inner quotes doubled; a semicolon or an
// apostrophe does not.
TEST(ArenaTournament, CsvOfTheTableAndTheMatrix) {
    const struct {
        const char* text;
        const char* field;
    } fields[] = {
        {"plain", "plain"},
        {"", ""},
        {"it's; fine", "it's; fine"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"end\r", "\"end\r\""},
    };
    for (const auto& c : fields) {
        EXPECT_EQ(csv_field(c.text), c.field) << c.text;
    }

    // Two bots of one name, told apart by their commands; one comma in a
    // command; answer times for one bot only.
    std::vector<GameResult> games(2);
    // Both games are the same, so the means equal the single values and the counts are doubled.
    // Only the first seat has times, and neither has processor time, so the test sees both filled
    // and empty columns.
    for (GameResult& game : games) {
        game.players = {player("m", 1, 3, BotStatus::ok), player("m", 2, 1, BotStatus::timeout)};
        game.players[0].bot = "m=./m --x,y";
        game.players[0].median_us = Micros(1500);
        game.players[0].max_us = Micros(2250);
    }
    const TournamentSummary summary = summarize({&games[0], &games[1]});
    const std::string table = tournament_csv(summary);
    const std::string first_row = "\"m=./m --x,y\",m,";
    EXPECT_TRUE(table.starts_with("bot,name,rating,interval,games,wins,mean_rank,mean_score,"
                                  "timeouts,crashes,ignored_orders,median_ms,slowest_ms,cpu_ms\n" +
                                  first_row))
        << table;
    // After rating and interval come 2 games, 2 wins, mean rank 1, mean score 3 and three zero
    // counts. The times turn from microseconds into milliseconds: 1500 becomes 1.500 and 2250
    // becomes 2.250. The processor time was never set and leaves the last field empty, not 0.
    EXPECT_NE(table.find(",2,2,1.000,3.000,0,0,0,1.500,2.250,\nm,m,"), std::string::npos) << table;
    // The second bot timed out in both games, and its three time columns are empty.
    EXPECT_TRUE(table.ends_with(",2,0,2.000,1.000,2,0,0,,,\n")) << table;
    // Cells are the share of points in percent, the row's bot against the column's; a bot against
    // itself is left empty. Headings use the commands here because the names are equal.
    EXPECT_EQ(pairs_csv(summary), "bot,\"m=./m --x,y\",m\n"
                                  "\"m=./m --x,y\",,100.0\n"
                                  "m,0.0,\n");
}

// The 23 games are numbered 10 to 32. Game 10 drops out below because nobody left it, so 22
// remain: the 20 from game 11 to game 30 are listed, and games 31 and 32 are only counted.
TEST(ArenaTournament, GamesInWhichABotLeftAreNamedAfterTheTable) {
    std::vector<FoundResult> games(23);
    for (std::size_t g = 0; g < games.size(); ++g) {
        games[g].file = "/t/game-" + std::to_string(g + 10) + "/result.json";
        games[g].result.players = {player("a", 1, 3, BotStatus::ok),
                                   player("b", 2, 0, BotStatus::crashed)};
        games[g].result.players[1].left_turn = 7;
    }
    // An eliminated bot lost in the game; it did not leave it.
    games[0].result.players[1].status = BotStatus::eliminated;
    // Two of a name are told apart by their commands.
    games[1].result.players[0] = player("b", 1, 3, BotStatus::timeout);
    games[1].result.players[0].bot = "./b --fast";
    // A reason, if there is one, is printed in place of the turn: compare this bot's line with the
    // other's, which says only crashed at turn 7.
    games[1].result.players[0].reason = "no go within 500 ms at turn 40";
    std::vector<const FoundResult*> all;
    for (const FoundResult& game : games) {
        all.push_back(&game);
    }
    const std::string text = departures_text(all);
    EXPECT_TRUE(text.starts_with("games in which a bot left (22):\n"
                                 "  /t/game-11: 0 ./b --fast timeout: no go within 500 ms at turn "
                                 "40; 1 b crashed at turn 7\n"
                                 "  /t/game-12: 1 b crashed at turn 7\n"))
        << text;
    EXPECT_TRUE(text.ends_with("  /t/game-30: 1 b crashed at turn 7\n  and 2 more\n")) << text;
    // The first game has only an eliminated bot, and without departures there is no heading
    // either.
    EXPECT_EQ(departures_text({all.front()}), "");
}

// Each case fills a fresh folder with the same ten files, applies one Keep and compares what is
// left. The arena's output, the bots' game.log files and result.json stay in every case; replays
// also keeps the two replay files.
TEST(ArenaTournament, KeepLeavesWhatItSays) {
    const struct {
        Keep keep;
        std::vector<std::string> left;
    } cases[] = {
        {Keep::all,
         {"arena-output.txt", "bot-0/game.log", "bot-0/trace.txt", "bot-0/transcript.txt",
          "bot-1/game.log", "bot-1/stderr.txt", "bot-1/x/y.txt", "replay.html", "replay.json",
          "result.json"}},
        {Keep::replays,
         {"arena-output.txt", "bot-0/game.log", "bot-1/game.log", "replay.html", "replay.json",
          "result.json"}},
        {Keep::results, {"arena-output.txt", "bot-0/game.log", "bot-1/game.log", "result.json"}},
    };
    for (const auto& c : cases) {
        const std::filesystem::path folder = temporary_folder(keep_name(c.keep));
        for (const char* file : {"arena-output.txt", "bot-0/game.log", "bot-0/trace.txt",
                                 "bot-0/transcript.txt", "bot-1/game.log", "bot-1/stderr.txt",
                                 "bot-1/x/y.txt", "replay.html", "replay.json", "result.json"}) {
            std::filesystem::create_directories((folder / file).parent_path());
            support::write_file(folder / file, "x");
        }
        apply_keep(folder, c.keep);
        std::vector<std::string> left;
        // Only regular files are collected, so the test says nothing about folders left empty.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                left.push_back(entry.path().lexically_relative(folder).string());
            }
        }
        // Directory iteration has no fixed order, while the expected lists are written sorted.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left) << keep_name(c.keep);
    }
}

// Whole tournaments through the arena executable.

const std::string kArena = std::string("'") + ARENA_TEST_ARENA + "' tournament";

// Two small two-player maps, few turns, and a deterministic bot against an
// idle one. The walking bot starts through a shell that waits a little
// first, so that a game lasts long enough to be interrupted, and that runs
// hook (a shell command) before it starts, if given. The mock's path is a
// word of the command of its own ($0 of the shell), so that a confined bot
// sees it: a path inside the shell's script names nothing the arena makes
// visible.
std::string tournament_args(const std::filesystem::path& folder, const std::string& hook = "") {
    const std::string mock = ARENA_TEST_MOCK_BOT;
    // There are two levels of quoting. The single quotes here belong to the bot's command and
    // surround its shell script; shell_quote below then makes the whole of it one word for the
    // shell that starts the arena. exec replaces the waiting shell with the mock, so no extra
    // process stays behind.
    const std::string walker = "walker=sh -c '" + (hook.empty() ? "" : hook + "; ") +
                               "sleep 0.1; exec \"$0\" walk' " + mock;
    // A hook reaches outside its bot's folder, which no confined bot can.
    return " --map " + write_map(folder, "a.map", 2, 3) + " --map " +
           write_map(folder, "b.map", 2, 4) + " --turns 12 --turntime 5000 --loadtime 30000 " +
           (hook.empty() ? "" : "--no-sandbox ") + shell_quote(walker) + " " +
           shell_quote("idle=" + mock + " idle");
}

// The table and the pairs without the answer times, which differ from run to
// run.
nlohmann::json lasting_part(const std::filesystem::path& tournament_json) {
    nlohmann::json document = nlohmann::json::parse(support::read_file(tournament_json));
    nlohmann::json lasting = {{"table", document.at("table")}, {"pairs", document.at("pairs")}};
    for (auto& line : lasting["table"]) {
        line.erase("median_us");
        line.erase("max_us");
        line.erase("cpu_median_us");
    }
    return lasting;
}

// A tournament's output without what differs from run to run: the progress
// lines, the answer times, and the folder a game was played in.
std::string without_times(const std::string& output) {
    std::istringstream lines(output);
    std::string table;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("[")) {
            table += std::regex_replace(line, std::regex("^  /.*/(game-[0-9]+):"), "  $1:") + "\n";
        }
    }
    return std::regex_replace(std::regex_replace(table, std::regex("[0-9.]+ ms"), "T"),
                              std::regex(" +"), " ");
}

// It is called while a tournament is still writing, also before its folder exists. The overloads
// that take an error code make a missing folder count as 0 instead of throwing, and an error on
// the way ends the count with what was found so far.
int count_results(const std::filesystem::path& folder) {
    int count = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        count += it->path().filename() == "result.json" ? 1 : 0;
    }
    return count;
}

// One tournament is played whole for comparison, and a second is killed and started again with the
// same command. The second must end with the same table without touching the games that were done.
TEST(ArenaTournament, ResumesAKilledTournamentPlayingOnlyTheMissingGames) {
    const std::filesystem::path folder = temporary_folder("resume");
    const std::string args = tournament_args(folder) + " --games 8";
    const CommandResult whole =
        run_command(kArena + " --jobs 4 --out whole" + args + " 2>/dev/null", folder);
    ASSERT_EQ(whole.status, 0) << whole.output;

    // The same tournament, one game at a time, killed once two games are done.
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "exec " + kArena + " --jobs 1 --out cut" + args};
    support::Child killed({.argv = argv,
                           .directory = folder,
                           .output = support::Stream::discarded(),
                           .errors = support::Stream::discarded()});
    // poll ends the wait if the arena exits early; otherwise a start that failed would leave this
    // loop running for ever.
    while (count_results(folder / "cut") < 2 && !killed.poll()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // SIGKILL cannot be caught, so the arena has no chance to tidy up or to save anything on its
    // way out.
    killed.kill(SIGKILL);
    killed.wait();
    // Counted again after the process has ended, since another game may have finished between the
    // last look and the kill. The number is used below for what the arena must report: with 3
    // done, it plays 5.
    const int before = count_results(folder / "cut");
    ASSERT_GE(before, 2);
    ASSERT_LT(before, 8) << "the tournament ended before it could be interrupted";
    const std::string first_result = support::read_file(folder / "cut/game-001/result.json");
    // The time of writing is kept beside the content, because a game played again could give the
    // same bytes.
    const auto first_time = std::filesystem::last_write_time(folder / "cut/game-001/result.json");
    const std::string first_output = support::read_file(folder / "cut/game-001/arena-output.txt");

    // Four jobs now instead of one: how many games run at once does not make it another
    // tournament.
    const CommandResult resumed =
        run_command(kArena + " --jobs 4 --out cut" + args + " 2>err.txt", folder);
    const std::string err = support::read_file(folder / "err.txt");
    ASSERT_EQ(resumed.status, 0) << resumed.output << err;
    EXPECT_NE(err.find("played " + std::to_string(8 - before) + " games now, " +
                       std::to_string(before) + " were done before"),
              std::string::npos)
        << err;
    EXPECT_EQ(support::read_file(folder / "cut/game-001/result.json"), first_result);
    EXPECT_EQ(std::filesystem::last_write_time(folder / "cut/game-001/result.json"), first_time);
    EXPECT_EQ(support::read_file(folder / "cut/game-001/arena-output.txt"), first_output);
    EXPECT_EQ(without_times(resumed.output), without_times(whole.output));
    EXPECT_EQ(lasting_part(folder / "cut/tournament.json"),
              lasting_part(folder / "whole/tournament.json"));

    // Another tournament in the same folder is refused, naming what differs.
    const CommandResult other = run_command(
        kArena + " --out cut" + tournament_args(folder) + " --games 8 --turns 30 2>&1", folder);
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.output.find("--turns 12 there, 30 here"), std::string::npos) << other.output;
}

// SIGINT, unlike SIGKILL, lets the arena speak before it ends. The test waits for one finished
// game, interrupts the rest and checks that the message holds the folder to give to --out.
TEST(ArenaTournament, AnInterruptedTournamentSaysHowToPlayTheRest) {
    const std::filesystem::path folder = temporary_folder("interrupt");
    // No --out: the note names the folder the arena chose.
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "exec " + kArena + " --jobs 1" + tournament_args(folder) + " --games 8"};
    support::Child run({.argv = argv,
                        .directory = folder,
                        .output = support::Stream::discarded(),
                        .errors = support::Stream::from_file(folder / "err.txt")});
    // The games folder appears only once the arena has made it; until then the count is 0.
    while (count_results(folder / "games") < 1 && !run.poll()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.kill(SIGINT);
    const support::ExitInfo end = run.wait();
    // The arena must end by the signal itself, not by an ordinary exit with some code, so that
    // whoever started it can see that it was interrupted.
    ASSERT_TRUE(end.signalled) << "the tournament ended before it could be interrupted";
    EXPECT_EQ(end.code, SIGINT);
    const std::string err = support::read_file(folder / "err.txt");
    // The temporary folder may be reached through a symbolic link; the canonical path is compared
    // with the one in the message.
    const std::filesystem::path games = std::filesystem::canonical(folder / "games");
    // This run is the only one in the fresh folder, so the first entry is the folder that the
    // arena chose.
    const std::string chosen = std::filesystem::directory_iterator(games)->path().string();
    EXPECT_NE(err.find("arena: interrupted; the games that are over are kept, and the same "
                       "command with --out " +
                       chosen + " plays only the rest\n"),
              std::string::npos)
        << err;
}

// The steps build on one another: a complete tournament is collected, then damaged, then set
// beside another. The copy of game 2 is made before the damage, and the last part depends on it
// still being whole.
TEST(ArenaTournament, CollectAccountsForEveryGame) {
    const std::filesystem::path folder = temporary_folder("collect");
    const std::string args = tournament_args(folder) + " --games 4 --jobs 4";
    ASSERT_EQ(run_command(kArena + " --out t" + args + " >table.txt 2>/dev/null", folder).status,
              0);
    const std::string table = support::read_file(folder / "table.txt");
    EXPECT_EQ(table.find("games in which a bot left"), std::string::npos)
        << "the walker plays its games:\n"
        << table;
    // Returns the command's result, whose output is the table, with the text of standard error,
    // where the notes go. Each call overwrites err.txt, so it is read at once.
    const auto collect = [&](const std::string& paths) {
        const CommandResult run =
            run_command(kArena + " --collect " + paths + " 2>err.txt", folder);
        return std::make_pair(run, support::read_file(folder / "err.txt"));
    };
    // With every game done, --missing prints nothing at all.
    const CommandResult none = run_command(kArena + " --collect t --missing 2>/dev/null", folder);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.output, "");
    std::filesystem::create_symlink(folder / "t", folder / "link");
    std::filesystem::create_directories(folder / "copies");
    std::filesystem::copy(folder / "t" / "game-002", folder / "copies" / "game-002",
                          std::filesystem::copy_options::recursive);
    {
        // One tree given four ways, and a copy of one game: each game once.
        const auto [run, err] = collect("t " + (folder / "t").string() + " link t/game-001 copies");
        EXPECT_EQ(run.status, 0) << err;
        EXPECT_EQ(without_times(run.output), without_times(table));
        EXPECT_NE(err.find("game 2 also in " + (folder / "copies" / "game-002").string()),
                  std::string::npos)
            << err;
    }
    // A missing game, a damaged result, a result.json that is a folder.
    std::filesystem::rename(folder / "t" / "game-003", folder / "game-003-away");
    // The file stays valid JSON with a rank that cannot be, so it must be refused for its content
    // and not for its form.
    support::write_file(folder / "t" / "game-001" / "result.json",
                        std::regex_replace(support::read_file(folder / "t/game-001/result.json"),
                                           std::regex("\"rank\":1"), "\"rank\":-5"));
    // The file has to go first: a folder cannot be created under a name that a file holds.
    std::filesystem::remove(folder / "t" / "game-004" / "result.json");
    std::filesystem::create_directories(folder / "t" / "game-004" / "result.json");
    {
        // Game 2 is the only one done; games 1 and 4 failed, and game 3 is missing. Failed and
        // missing games both have to be played again, and with one game to a line the lines are 1,
        // 3 and 4.
        const auto [run, err] = collect("t");
        EXPECT_EQ(run.status, 1);
        for (const std::string& expected :
             {(folder / "t/game-001/result.json").string() + ": players[", std::string("rank: -5"),
              (folder / "t/game-004/result.json").string() + ": cannot read: it is a folder",
              std::string("4 games planned, 1 done, 2 failed, 1 missing"),
              std::string("game 1 (plan line 1) failed"), std::string("missing games: 3"),
              std::string("plan lines to run again: 1,3-4")}) {
            EXPECT_NE(err.find(expected), std::string::npos) << expected << " in\n" << err;
        }
        EXPECT_NE(run.output.find("1 game;"), std::string::npos) << run.output;
        const CommandResult missing =
            run_command(kArena + " --collect t --missing 2>/dev/null", folder);
        // Lines left to play give exit status 1, where the complete tournament above gave 0 and no
        // output, so a script can test either.
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.output, "1,3-4\n");
        const nlohmann::json report =
            nlohmann::json::parse(support::read_file(folder / "t" / "tournament.json"));
        // Collecting writes its findings to tournament.json in the folder too. The list starts at
        // 0, so entry 2 is game 3.
        EXPECT_EQ(report.at("games").at(2).at("state"), "missing");
        EXPECT_EQ(report.at("lines_to_play"), nlohmann::json({1, 3, 4}));
    }
    // Games of another tournament are not mixed in unless asked.
    ASSERT_EQ(
        run_command(kArena + " --out other --seed 5" + args + " >/dev/null 2>&1", folder).status,
        0);
    {
        // Refusal leaves standard output empty, so no table of mixed games can be taken for a
        // result. With --merge the one copied game and the four of the other tournament make 5.
        const auto [run, err] = collect("copies other");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(err.find("the folders hold games of 2 tournaments"), std::string::npos) << err;
        EXPECT_EQ(run.output, "");
        const auto [merged, merged_err] = collect("--merge copies other");
        EXPECT_EQ(merged.status, 0) << merged_err;
        EXPECT_NE(merged.output.find("5 games"), std::string::npos) << merged.output;
    }
}

// Three bots on a map for two seats mean that mover sits out game 2. That game must survive the
// replay untouched, while games 1 and 3 are played again.
TEST(ArenaTournament, ABotThatChangedIsRefusedUntilItsOwnGamesArePlayedAgain) {
    const std::filesystem::path folder = temporary_folder("changed");
    const std::string mock = ARENA_TEST_MOCK_BOT;
    // Only the comment in the script will change, not what the bot does, so the arena has to
    // notice the file's content and not a different game.
    support::write_file(folder / "mover.sh", "# first version\nexec \"$1\" walk\n");
    // On one map for two: game 1 seats mover and a, game 2 a and b, game 3 b
    // and mover.
    const std::string command =
        kArena + " --out t --jobs 3 --map " + write_map(folder, "a.map", 2, 3) +
        " --turns 12 --turntime 5000 --loadtime 30000 " + shell_quote("mover=sh mover.sh " + mock) +
        " " + shell_quote("a=" + mock + " idle") + " " + shell_quote("b=" + mock + " idle");
    const auto run = [&](const std::string& more) {
        const CommandResult done = run_command(command + more + " 2>err.txt", folder);
        return std::make_pair(done, support::read_file(folder / "err.txt"));
    };
    ASSERT_EQ(run("").first.status, 0);
    const std::filesystem::path untouched = folder / "t/game-002/result.json";
    const auto untouched_time = std::filesystem::last_write_time(untouched);
    const std::string replaced = support::read_file(folder / "t/game-001/result.json");

    support::write_file(folder / "mover.sh", "# second version\nexec \"$1\" walk\n");
    {
        // The refusal names the bot and the changed file and says how many games are at stake. It
        // comes before anything is played or removed: the old result of game 1 is still there.
        const auto [refused, err] = run("");
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(err.find("has changed since its games there were played (" +
                           (folder / "mover.sh").string() +
                           " changed); --replay-changed plays its 2 games again"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("bot mover=sh "), std::string::npos) << err;
        EXPECT_EQ(support::read_file(folder / "t/game-001/result.json"), replaced);
    }
    {
        // The table as values alone: the progress goes to standard error.
        const auto [replayed, err] = run(" --replay-changed --csv");
        EXPECT_EQ(replayed.status, 0) << err;
        EXPECT_NE(err.find("its 2 games are played again"), std::string::npos) << err;
        EXPECT_NE(err.find("played 2 games now, 1 were done before"), std::string::npos) << err;
        EXPECT_TRUE(replayed.output.starts_with("bot,name,")) << replayed.output;
        // A heading and one row for each of the three bots make four lines. A progress line on
        // standard output would change the count.
        EXPECT_EQ(std::count(replayed.output.begin(), replayed.output.end(), '\n'), 4)
            << replayed.output;
    }
    EXPECT_EQ(std::filesystem::last_write_time(untouched), untouched_time);
    EXPECT_TRUE(std::filesystem::exists(folder / "t/game-003/result.json"));
    // The replay must also have recorded the new script: the plain command is accepted again and
    // finds nothing to play.
    const auto [again, err] = run("");
    EXPECT_EQ(again.status, 0) << err;
    EXPECT_NE(err.find("played 0 games now, 3 were done before"), std::string::npos) << err;
}

// Growth from 4 to 8 games is checked through plan lines saved before and after it. The lines are
// kept in files because --collect can read them in place of a folder, and old ones must keep their
// meaning once the plan has grown.
TEST(ArenaTournament, GrowsInPlaceAndItsPlanLinesOldAndNewStayRight) {
    const std::filesystem::path folder = temporary_folder("grow");
    const std::string args = tournament_args(folder) + " --jobs 4";
    const auto run = [&](const std::string& command) {
        const CommandResult done = run_command(kArena + command + " 2>err.txt", folder);
        return std::make_pair(done, support::read_file(folder / "err.txt"));
    };
    const auto arena = [&](const std::string& more) { return run(more + args); };
    // With --plan the lines are printed and no game is played; the next command for the same
    // folder plays the four games.
    const auto old_lines = arena(" --out t --games 4 --plan --chunk 2");
    ASSERT_EQ(old_lines.first.status, 0);
    support::write_file(folder / "old.txt", old_lines.first.output);
    ASSERT_EQ(arena(" --out t --games 4").first.status, 0);
    const std::filesystem::path first = folder / "t/game-001/result.json";
    const auto first_time = std::filesystem::last_write_time(first);

    const auto new_lines = arena(" --out t --games 8 --plan --chunk 2");
    ASSERT_EQ(new_lines.first.status, 0) << new_lines.second;
    EXPECT_NE(new_lines.second.find("the tournament grows from 4 to 8 games"), std::string::npos)
        << new_lines.second;
    support::write_file(folder / "new.txt", new_lines.first.output);
    support::write_file(folder / "both.txt", old_lines.first.output + new_lines.first.output);
    EXPECT_EQ(run(" --collect new.txt --missing").first.output, "3-4\n");
    const auto old_table = run(" --collect old.txt");
    // The old lines ask for four games only and all are done, so they count as complete although
    // the plan in the folder now has eight.
    EXPECT_EQ(old_table.first.status, 0)
        << "the old lines play the first 4 games: " << old_table.second;
    EXPECT_NE(old_table.first.output.find("4 games;"), std::string::npos);

    const auto [grown, err] = arena(" --out t --games 8");
    ASSERT_EQ(grown.status, 0) << err;
    EXPECT_NE(err.find("played 4 games now, 4 were done before"), std::string::npos) << err;
    EXPECT_EQ(std::filesystem::last_write_time(first), first_time);
    // The same eight games played in one go into a fresh folder: growing must not change which
    // games are played or what the table says.
    const auto direct = arena(" --out direct --games 8");
    ASSERT_EQ(direct.first.status, 0);
    EXPECT_EQ(without_times(grown.output), without_times(direct.first.output));
    EXPECT_NE(grown.output.find("8 games;"), std::string::npos) << grown.output;
    // Old and new lines together are one tournament, each game counted once.
    const auto both = run(" --collect both.txt");
    EXPECT_EQ(both.first.status, 0) << both.second;
    EXPECT_EQ(without_times(both.first.output), without_times(grown.output));

    // As values for a spreadsheet: the table, an empty line, the matrix; the
    // walker's command has quotes, doubled inside its quoted field.
    const auto csv = run(" --collect t --csv --matrix");
    EXPECT_EQ(csv.first.status, 0) << csv.second;
    std::vector<std::string> lines;
    std::istringstream text(csv.first.output);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    // One heading and two bots for the table, the empty line, then one heading and two rows for
    // the matrix: 3 + 1 + 3.
    ASSERT_EQ(lines.size(), 7u) << csv.first.output;
    EXPECT_TRUE(lines[0].starts_with("bot,name,rating,interval,games,")) << lines[0];
    const std::string walker = "\"walker=sh -c 'sleep 0.1; exec \"\"$0\"\" walk' ";
    // Rows are ordered by rating, and the test does not fix who comes first.
    EXPECT_TRUE(lines[1].starts_with(walker) || lines[2].starts_with(walker)) << csv.first.output;
    for (const std::string& row : {lines[1], lines[2]}) {
        EXPECT_NE(row.find(",8,"), std::string::npos) << "every game counted: " << row;
    }
    EXPECT_EQ(lines[3], "");
    // The names differ here, so the matrix uses them instead of the long commands.
    EXPECT_TRUE(lines[4] == "bot,walker,idle" || lines[4] == "bot,idle,walker") << lines[4];
}

// Three plan lines run side by side, one of them loses its arena, and three views must agree on
// which: --missing, the notes of --collect and the job log of parallel. Running the failed line
// again must then give the table of an undisturbed tournament.
TEST(ArenaTournament, PlanLinesRunUnderParallelAndTheLostGameIsFoundAndPlayedAgain) {
    if (std::system("parallel --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "GNU parallel is not installed";
    }
    const std::filesystem::path folder = temporary_folder("parallel");
    // The first walker to start kills the arena of its game: its guardian's
    // parent. That game leaves no result, and its plan line fails.
    const std::string hook =
        "if mkdir " + (folder / "killed").string() +
        " 2>/dev/null; then kill -KILL $(cut -d\" \" -f4 /proc/$PPID/stat); fi";
    const std::string args = tournament_args(folder, hook) + " --games 6";
    // Six games at two to a line make three lines.
    const CommandResult plan = run_command(kArena + " --out t --plan --chunk 2" + args, folder);
    ASSERT_EQ(plan.status, 0);
    EXPECT_EQ(std::count(plan.output.begin(), plan.output.end(), '\n'), 3) << plan.output;
    EXPECT_FALSE(std::filesystem::exists(folder / "t" / "game-001")) << "a plan plays nothing";
    support::write_file(folder / "games.txt", plan.output);

    // Lines run from another folder, as on another machine.
    std::filesystem::create_directories(folder / "elsewhere");
    const std::string parallel =
        "parallel --will-cite --joblog " + (folder / "jobs").string() + " -j 3 ";
    // The lines are started from a folder where no relative path of the test would lead to the
    // tournament, so they must carry full paths.
    const CommandResult first =
        run_command(parallel + "< " + (folder / "games.txt").string() + " >/dev/null 2>&1",
                    folder / "elsewhere");
    // parallel exits with the number of jobs that failed.
    EXPECT_EQ(first.status, 1) << "one line failed";
    ASSERT_TRUE(std::filesystem::exists(folder / "killed"));

    const CommandResult missing =
        run_command(kArena + " --collect games.txt --missing 2>/dev/null", folder);
    EXPECT_EQ(missing.status, 1);
    // The joblog names the failed line by its sequence number, its exit value in column 7.
    const CommandResult failed =
        run_command("awk 'NR > 1 && $7 != 0 { print $1 }' " + (folder / "jobs").string(), folder);
    // parallel numbers its jobs by input line, from 1, so its sequence number and the arena's plan
    // line are the same. One digit and a line feed make the two characters checked next.
    EXPECT_EQ(missing.output, failed.output);
    ASSERT_EQ(missing.output.size(), 2u) << missing.output;
    // The order of the redirections matters: standard error goes to the captured output first, and
    // only then is standard output thrown away. The other way round both would be lost.
    const CommandResult named = run_command(kArena + " --collect t 2>&1 >/dev/null", folder);
    EXPECT_NE(named.output.find("(plan line " + missing.output.substr(0, 1) + ") failed"),
              std::string::npos)
        << named.output;

    // --retry-failed takes the commands from the job log, so games.txt is not given again. The
    // folder that the hook made still exists, so this time the game is left alone.
    const CommandResult again =
        run_command(parallel + "--retry-failed >/dev/null 2>&1", folder / "elsewhere");
    EXPECT_EQ(again.status, 0);
    const CommandResult table = run_command(kArena + " --collect games.txt 2>/dev/null", folder);
    EXPECT_EQ(table.status, 0);
    // The same arguments, hook included, are used for the comparison; the hook finds its folder
    // there and does nothing.
    const CommandResult direct =
        run_command(kArena + " --out direct --jobs 3" + args + " 2>/dev/null", folder);
    ASSERT_EQ(direct.status, 0);
    EXPECT_EQ(without_times(table.output), without_times(direct.output));
    EXPECT_NE(table.output.find("6 games"), std::string::npos) << table.output;
}

} // namespace
} // namespace arena::test
