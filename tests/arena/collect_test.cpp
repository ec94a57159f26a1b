// Tournaments without playing: plan lines written and read back, games
// collected from folders (each once, tournaments kept apart), the report of a
// plan's games and the games a run plays.
#include <gtest/gtest.h>

#include "map/generator.hpp"
#include "result/result_json.hpp"
#include "tests/arena/fixtures.hpp"
#include "tournament/collect.hpp"
#include "tournament/plan_lines.hpp"
#include "tournament/report.hpp"
#include "tournament/resume.hpp"
#include "tournament/runner.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

// Lays out a plan without playing it: one generated map for two players, bots x and y, seven games
// under folder/t. The chunk is set after make_plan so that the split into plan lines does not
// depend on what make_plan picks: three games a line gives 1-3, 4-6 and 7.
TournamentPlan seven_games(const std::filesystem::path& folder) {
    const std::filesystem::path map = folder / "a.map";
    write_file_atomically(map, format_map(generate_map({2, 16, 16, 1, 1})));
    TournamentOptions options;
    options.map_files = {map.string()};
    options.bots = {"x", "y"};
    options.games = 7;
    options.folder = folder / "t";
    TournamentPlan plan = make_plan(options);
    plan.chunk = 3;
    return plan;
}

// The words after --out and --only, as the tournament command reads them.
PlanLine line_of_words(const std::vector<std::string>& words,
                       const std::function<TournamentPlan()>& plan) {
    PlanLine line;
    line.plan = plan;
    // The bound w + 1 < size keeps words[w + 1] in range: an option that ends the line has no
    // value and is left unset, and an empty list runs no step. An option given twice keeps its
    // last value.
    for (std::size_t w = 0; w + 1 < words.size(); ++w) {
        if (words[w] == "--out") {
            line.folder = words[w + 1];
        } else if (words[w] == "--only") {
            line.only = words[w + 1];
        }
    }
    return line;
}

TEST(ArenaPlanLines, ReadBackToTheLineOfEveryGame) {
    const std::filesystem::path folder = temporary_folder("lines");
    const TournamentPlan plan = seven_games(folder);
    // Seven games in chunks of three need three lines, the last holding game 7 alone, so it reads
    // --only 7 and not a range.
    const std::vector<std::string> lines = plan_lines(plan, {"/opt/arena", 2, Keep::results});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" --jobs 2 --keep results --chunk 3 --only 1-3 -- x y"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[2].find(" --only 7 -- x y"), std::string::npos) << lines[2];

    const std::filesystem::path file = folder / "plan.txt";
    // The order is mixed on purpose. Counted from 1, the file has the comment on 1, games 1-3 on
    // 2, a blank on 3, game 7 on 4, a foreign command on 5, games 4-6 on 6 and a line without
    // --only on 7. The expected line numbers below rest on this layout.
    write_file_atomically(file, "# the plan\n" + lines[0] + "\n\n" + lines[2] + "\nls -l\n" +
                                    lines[1] + "\n/opt/arena tournament --out x\n");
    int laid_out = 0;
    std::vector<std::string> problems;
    const std::vector<PlanSource> sources = read_plan_lines(
        file,
        [&](const std::vector<std::string>& words) {
            // The plan is handed over as a function, so reading a line costs no layout; laid_out
            // counts how often it is really called.
            return line_of_words(words, [&] {
                ++laid_out;
                return plan;
            });
        },
        problems);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(laid_out, 1) << "the lines of one tournament are laid out once";
    EXPECT_EQ(sources[0].lines, (std::vector<int>{2, 2, 2, 6, 6, 6, 4}));
    EXPECT_EQ(problems, (std::vector<std::string>{
                            file.string() + ":5: not a line of a tournament's plan",
                            file.string() + ":7: a plan line names its --out folder and its "
                                            "--only games"}));

    // Where the maps cannot be read, the plan the folder keeps serves.
    remember_plan(plan, {.new_chunk = true});
    problems.clear();
    const std::vector<PlanSource> kept = read_plan_lines(
        file,
        [&](const std::vector<std::string>& words) {
            // Laying out the plan throws here, so the id checked below can only come from what
            // remember_plan stored; that call has to stay before this read.
            return line_of_words(words, []() -> TournamentPlan { throw Error::input("no map"); });
        },
        problems);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].plan.id, plan.id);
}

// A result of two seats, x first, as a game of a tournament or of none.
void write_result(const std::filesystem::path& folder, std::optional<TournamentGame> tournament,
                  const PlannedGame* planned = nullptr) {
    GameResult result;
    // With a planned game, the map, seed and seats are copied from it so that the result agrees
    // with the plan; otherwise fixed values serve.
    result.map_file = planned ? planned->map : "m.map";
    result.seed = planned ? planned->seed : 0;
    result.turns = 10;
    result.end_reason = "turn limit reached";
    result.folder = folder;
    result.tournament = std::move(tournament);
    const std::vector<std::string> seats =
        planned ? planned->seats : std::vector<std::string>{"x", "y"};
    for (std::size_t seat = 0; seat < seats.size(); ++seat) {
        PlayerResult player;
        player.bot = player.name = seats[seat];
        // Ranks follow the seats, 1 for seat 0 and 2 for seat 1, so there are no ties.
        player.rank = static_cast<int>(seat) + 1;
        result.players.push_back(player);
    }
    std::filesystem::create_directories(folder);
    write_file_atomically(folder / "result.json", result_json(result));
}

TEST(ArenaCollect, CountsEachGameOnceAndKeepsTournamentsApart) {
    const std::filesystem::path folder = temporary_folder("apart");
    write_result(folder / "a" / "game-001", TournamentGame{"t1", 1});
    write_result(folder / "b" / "game-001", TournamentGame{"t1", 1});
    write_result(folder / "c", std::nullopt);
    const Collection collection =
        collect({}, {folder / "a", folder / "b", folder / "c"}, CollectScope::everything);
    EXPECT_EQ(collection.counted.size(), 2u);
    ASSERT_EQ(collection.notes.size(), 1u);
    // The copy in folder a, given first, is the one counted, and the note names the other. Its
    // path is compared in canonical form, since the temporary folder may be reached through a
    // symbolic link.
    EXPECT_EQ(collection.notes[0],
              "tournament t1, game 1 also in " +
                  std::filesystem::canonical(folder / "b" / "game-001").string() +
                  "; counted once");
    // Games of no tournament are counted under the empty id.
    EXPECT_EQ(collection.tournaments, (std::map<std::string, int>{{"", 1}, {"t1", 1}}));
    EXPECT_EQ(unmerged(collection),
              "the folders hold games of 2 tournaments: games played on their own (1 games); "
              "tournament t1 (1 games); give --merge to rate them together, or collect each on "
              "its own");
    EXPECT_EQ(collection.summary().games, 2);

    const Collection one = collect({}, {folder / "a", folder / "b"}, CollectScope::everything);
    EXPECT_EQ(unmerged(one), std::nullopt);
    EXPECT_TRUE(one.complete()) << "no plan to miss a game of";
}

TEST(ArenaCollect, APlayedPlanCountsItsOwnGamesAlone) {
    const std::filesystem::path folder = temporary_folder("planned");
    TournamentPlan plan = seven_games(folder);
    // With one game a line, game n is on plan line n, so the unplayed games 2 to 7 come back from
    // lines_to_play as the same numbers.
    plan.chunk = 1;
    const PlannedGame first = planned_game(plan, 1);
    write_result(first.folder, TournamentGame{plan.id, 1}, &first);
    // A game of no plan in the tournament's folder is not the tournament's.
    write_result(plan.folder / "stray", std::nullopt);
    const Collection planned = collect({{plan, plan.folder, {}}}, {}, CollectScope::planned);
    EXPECT_EQ(planned.counted.size(), 1u);
    ASSERT_NE(planned.plan_account(), nullptr);
    EXPECT_FALSE(planned.complete());
    EXPECT_EQ(planned.lines_to_play(), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    const Collection everything = collect({{plan, plan.folder, {}}}, {}, CollectScope::everything);
    // The wider scope counts the stray game too, and it makes a second tournament beside the
    // plan's.
    EXPECT_EQ(everything.counted.size(), 2u);
    EXPECT_EQ(everything.tournaments.size(), 2u);
}

TEST(ArenaCollect, AccountReportNamesTheFirstFailuresAndWhatToRunAgain) {
    PlanAccount account;
    account.plan.id = "t1";
    account.plan.games = 25;
    account.folder = "/games/t1";
    account.notes = {"game 1 also in /elsewhere; counted once, from /games/t1/game-01"};
    for (int number = 1; number <= 25; ++number) {
        AccountedGame game;
        game.number = number;
        game.line = (number + 1) / 2;
        // This gives 1 done, 21 failed (2 to 22) and 3 missing (23 to 25), one failure more than
        // the report lists singly.
        game.state = number == 1    ? PlannedState::done
                     : number <= 22 ? PlannedState::failed
                                    : PlannedState::missing;
        game.reason = "no result.json";
        account.games.push_back(game);
    }
    const std::vector<std::string> report = account_report(account);
    // One note, the summary, twenty failures, the count of the rest, the missing games and the
    // lines to run again.
    ASSERT_EQ(report.size(), 1u + 1 + 20 + 1 + 1 + 1);
    EXPECT_EQ(report[0], account.notes[0]);
    EXPECT_EQ(report[1],
              "tournament t1 in /games/t1: 25 games planned, 1 done, 21 failed, 3 missing");
    EXPECT_EQ(report[2], "game 2 (plan line 1) failed: no result.json");
    EXPECT_EQ(report[22], "and 1 more failed games, each in tournament.json with its reason");
    EXPECT_EQ(report[23], "missing games: 23-25");
    EXPECT_EQ(report[24], "plan lines to run again: 1-13 (--missing prints just these)");
}

TEST(ArenaRun, PlaysTheGamesAskedFor) {
    const std::filesystem::path folder = temporary_folder("run");
    const TournamentPlan plan = seven_games(folder);
    std::vector<int> numbers;
    for (const PlannedGame& game : games_to_play(plan, "6-7,2")) {
        numbers.push_back(game.number);
    }
    // The games come back in number order, not in the order asked for.
    EXPECT_EQ(numbers, (std::vector<int>{2, 6, 7}));
    EXPECT_EQ(games_to_play(plan, std::nullopt).size(), 7u);
    // Game 8 lies just past the plan's seven.
    EXPECT_EQ(error_kind_of([&] { games_to_play(plan, "8"); }), ErrorKind::usage);
    // The two calls pin the boundary: 100 games still keep everything, 101 keep results only.
    EXPECT_EQ(default_keep(100), Keep::all);
    EXPECT_EQ(default_keep(101), Keep::results);
}

} // namespace
} // namespace arena::test
