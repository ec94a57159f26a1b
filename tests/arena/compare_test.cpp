// Comparing a candidate with a baseline: the pairs of games, their scores,
// and a whole comparison through the arena executable that stops when its
// test decides.
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "map/generator.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/files.hpp"
#include "tournament/compare.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

std::string write_map(const std::filesystem::path& folder, const std::string& name, int players,
                      std::uint32_t seed) {
    const std::filesystem::path file = folder / name;
    // A side that splits into as many equal tiles as there are players.
    const int side = 6 * players;
    write_file_atomically(file, format_map(generate_map({players, side, side, seed, 1})));
    return file.string();
}

TEST(ArenaCompare, PairsDifferOnlyInTheSeatOfTheTwo) {
    const std::filesystem::path folder = temporary_folder("pairs");
    CompareOptions options;
    options.candidate = "c";
    options.baseline = "b";
    options.map_files = {write_map(folder, "a.map", 2, 1), write_map(folder, "b.map", 2, 2)};
    options.max_games = 16;
    options.settings.seed = 7;
    options.folder = folder / "cmp";
    const ComparePlan alone = make_compare_plan(options);
    EXPECT_TRUE(alone.head_to_head());
    EXPECT_EQ(alone.pairs(), 8);
    // Pair k: map (k − 1) mod 2, seat ((k − 1) div 2) mod 2, seed 7 + (k − 1) div 4.
    const struct {
        int pair;
        const char* map;
        std::vector<std::string> first;
        std::vector<std::string> second;
        std::uint32_t seed;
    } head_to_head[] = {
        {1, "a.map", {"c", "b"}, {"b", "c"}, 7},
        {2, "b.map", {"c", "b"}, {"b", "c"}, 7},
        {3, "a.map", {"b", "c"}, {"c", "b"}, 7},
        {5, "a.map", {"c", "b"}, {"b", "c"}, 8},
    };
    for (const auto& expected : head_to_head) {
        const auto [first, second] = pair_games(alone, expected.pair);
        EXPECT_EQ(first.number, 2 * expected.pair - 1);
        EXPECT_EQ(second.number, 2 * expected.pair);
        EXPECT_EQ(first.seats, expected.first) << "pair " << expected.pair;
        EXPECT_EQ(second.seats, expected.second) << "pair " << expected.pair;
        for (const PlannedGame* game : {&first, &second}) {
            EXPECT_EQ(std::filesystem::path(game->map).filename(), expected.map);
            EXPECT_EQ(game->seed, expected.seed);
        }
    }

    options.opponents = {"x", "y"};
    options.map_files = {write_map(folder, "three.map", 3, 3)};
    const ComparePlan with_opponents = make_compare_plan(options);
    EXPECT_FALSE(with_opponents.head_to_head());
    const auto [first, second] = pair_games(with_opponents, 2);
    EXPECT_EQ(first.seats, (std::vector<std::string>{"x", "c", "y"}));
    EXPECT_EQ(second.seats, (std::vector<std::string>{"x", "b", "y"}));
    EXPECT_NE(with_opponents.plan.id, alone.plan.id);

    options.map_files = {write_map(folder, "two.map", 2, 4)};
    EXPECT_EQ(error_kind_of([&] { make_compare_plan(options); }), ErrorKind::usage)
        << "two seats for three bots";
}

GameResult ranked(const std::vector<int>& ranks) {
    GameResult result;
    for (int rank : ranks) {
        PlayerResult player;
        player.rank = rank;
        result.players.push_back(player);
    }
    return result;
}

TEST(ArenaCompare, ScoresAPairByWhichOfTheTwoFinishedBetter) {
    const std::filesystem::path folder = temporary_folder("scores");
    CompareOptions options;
    options.candidate = "c";
    options.baseline = "b";
    options.map_files = {write_map(folder, "a.map", 2, 1)};
    options.max_games = 8;
    options.folder = folder / "cmp";
    const ComparePlan alone = make_compare_plan(options);
    options.opponents = {"x", "y"};
    options.map_files = {write_map(folder, "three.map", 3, 3)};
    const ComparePlan three = make_compare_plan(options);
    // Pair 1 seats the tested bot at 0; pair 2 at 1.
    const struct {
        const ComparePlan* compare;
        int pair;
        std::vector<int> first;
        std::vector<int> second;
        double score;
    } cases[] = {
        // Head to head: the mean of the candidate's points in the two games.
        {&alone, 1, {1, 2}, {2, 1}, 1.0},
        {&alone, 1, {1, 2}, {1, 2}, 0.5},
        {&alone, 1, {1, 1}, {2, 1}, 0.75},
        {&alone, 2, {1, 2}, {2, 1}, 0.0},
        {&alone, 2, {2, 1}, {2, 1}, 0.5},
        // With opponents: the candidate's rank against the baseline's, seat for seat.
        {&three, 1, {1, 2, 3}, {2, 1, 3}, 1.0},
        {&three, 1, {2, 1, 3}, {2, 3, 1}, 0.5},
        {&three, 2, {1, 3, 2}, {3, 2, 1}, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(pair_score(*c.compare, c.pair, ranked(c.first), ranked(c.second)), c.score)
            << "pair " << c.pair;
    }
}

TEST(ArenaCompare, StopsWhenTheTestDecides) {
    const std::filesystem::path folder = temporary_folder("run");
    const std::string mock = ARENA_TEST_MOCK_BOT;
    // The baseline crashes at once, so the candidate finishes above it in
    // every game: each pair scores 1, and with H1 at 300 Elo each adds
    // ln(s(300) / ½) = 0.5295 to the ratio, which passes 2.944 at the sixth.
    const CommandResult run = run_command(
        "'" + std::string(ARENA_TEST_ARENA) + "' compare --map " +
            write_map(folder, "a.map", 2, 5) + " --turns 5 --elo1 300 --jobs 4 --out cmp " +
            shell_quote(mock + " idle") + " " + shell_quote(mock + " crash-at 1") + " 2>/dev/null",
        folder);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("H1 accepted"), std::string::npos) << run.output;
    const nlohmann::json result =
        nlohmann::json::parse(support::read_file(folder / "cmp/compare.json"));
    EXPECT_EQ(result.at("decision"), "H1");
    EXPECT_EQ(result.at("stopped"), "decided");
    EXPECT_EQ(result.at("pairs"), 6);
    EXPECT_EQ(result.at("pair_scores"), nlohmann::json({0, 0, 0, 0, 6}));
    EXPECT_NEAR(result.at("llr").get<double>(), 6 * std::log(1 / (1 + std::pow(10, -0.75)) / 0.5),
                1e-2);
}

} // namespace
} // namespace arena::test
