// Tournaments: the layout of games, the table, and a small run in parallel.
#include <algorithm>
#include <gtest/gtest.h>

#include "map/generator.hpp"
#include "tests/arena/fixtures.hpp"
#include "tournament/tournament.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

std::string write_map(const std::filesystem::path& folder, const std::string& name, int players,
                      std::uint32_t seed) {
    const std::filesystem::path file = folder / name;
    write_file_atomically(file, format_map(generate_map({players, 16, 16, seed, 1})));
    return file.string();
}

std::string word_after(const std::vector<std::string>& argv, const std::string& option) {
    for (std::size_t i = 0; i + 1 < argv.size(); ++i) {
        if (argv[i] == option) {
            return argv[i + 1];
        }
    }
    return "";
}

std::vector<std::string> seats_of(const PlannedGame& game) {
    const auto dashes = std::find(game.argv.begin(), game.argv.end(), "--");
    return {dashes + 1, game.argv.end()};
}

TEST(ArenaTournament, RotatesSeatsOverEveryMapBeforeTheSeedMoves) {
    const std::filesystem::path folder = temporary_folder("plan");
    TournamentOptions options;
    options.map_files = {write_map(folder, "a.map", 2, 1), write_map(folder, "b.map", 2, 2)};
    options.bots = {"x", "y"};
    options.games = 6;
    options.settings.seed = 10;
    options.folder = folder / "t";
    const std::vector<PlannedGame> games = plan_tournament(options, "/bin/arena");
    ASSERT_EQ(games.size(), 6u);
    const std::vector<std::vector<std::string>> seats = {{"x", "y"}, {"x", "y"}, {"y", "x"},
                                                         {"y", "x"}, {"x", "y"}, {"x", "y"}};
    const char* maps[] = {"a.map", "b.map", "a.map", "b.map", "a.map", "b.map"};
    const char* seeds[] = {"10", "10", "10", "10", "11", "11"};
    for (std::size_t g = 0; g < games.size(); ++g) {
        EXPECT_EQ(games[g].argv[0], "/bin/arena");
        EXPECT_EQ(games[g].argv[1], "play");
        EXPECT_EQ(seats_of(games[g]), seats[g]) << "game " << g;
        EXPECT_EQ(std::filesystem::path(word_after(games[g].argv, "--map")).filename(), maps[g]);
        EXPECT_EQ(word_after(games[g].argv, "--seed"), seeds[g]) << "game " << g;
    }
    EXPECT_EQ(games[5].folder.filename(), "game-006");
    EXPECT_EQ(word_after(games[5].argv, "--out"), games[5].folder.string());
}

TEST(ArenaTournament, TableCountsSharedFirstPlacesAsWinsAndEveryLeave) {
    auto player = [](const std::string& bot, int rank, int score, BotStatus status, int ignored) {
        PlayerResult result;
        result.bot = bot;
        result.name = bot;
        result.rank = rank;
        result.score = score;
        result.status = status;
        result.ignored_orders = ignored;
        return result;
    };
    std::vector<GameResult> games(2);
    games[0].players = {player("a", 1, 3, BotStatus::ok, 0),
                        player("b", 1, 3, BotStatus::timeout, 2)};
    games[1].players = {player("b", 1, 5, BotStatus::ok, 1),
                        player("a", 2, 1, BotStatus::flooded, 0)};
    const std::vector<BotSummary> table = summarize(games);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].bot, "b");
    EXPECT_EQ(table[0].wins, 2);
    EXPECT_DOUBLE_EQ(table[0].mean_rank, 1.0);
    EXPECT_DOUBLE_EQ(table[0].mean_score, 4.0);
    EXPECT_EQ(table[0].timeouts, 1);
    EXPECT_EQ(table[0].ignored_orders, 3);
    EXPECT_EQ(table[1].wins, 1);
    EXPECT_DOUBLE_EQ(table[1].mean_rank, 1.5);
    EXPECT_EQ(table[1].crashes, 1);
}

TEST(ArenaTournament, RunsGamesInParallelAndCollectsTheSameTable) {
    const std::filesystem::path folder = temporary_folder("run");
    const std::string maps =
        " --map " + write_map(folder, "a.map", 2, 3) + " --map " + write_map(folder, "b.map", 2, 4);
    const std::string bots = " '" + std::string(ARENA_TEST_MOCK_BOT) + " walk' '" +
                             std::string(ARENA_TEST_MOCK_BOT) + " idle'";
    const std::string arena = std::string("'") + ARENA_TEST_ARENA + "' tournament";
    const CommandResult run = run_command(
        arena + maps + " --games 4 --jobs 2 --turns 10 --turntime 2000 --out t" + bots + " 2>&1",
        folder);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("4 games"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("mock_bot walk"), std::string::npos) << run.output;
    const CommandResult collected = run_command(arena + " --collect t", folder);
    ASSERT_EQ(collected.status, 0) << collected.output;
    // The run's output ends with the same table.
    EXPECT_NE(run.output.find(collected.output), std::string::npos) << run.output << "\n---\n"
                                                                    << collected.output;

    const CommandResult plan =
        run_command(arena + maps + " --games 3 --plan --out p" + bots, folder);
    ASSERT_EQ(plan.status, 0);
    int lines = 0;
    for (std::size_t at = 0; (at = plan.output.find(" play --map ", at)) != std::string::npos;
         ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, 3) << plan.output;
    EXPECT_FALSE(std::filesystem::exists(folder / "p")) << "a plan plays nothing";
}

} // namespace
} // namespace arena::test
