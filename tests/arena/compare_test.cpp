// Comparing a candidate with a baseline: the pairs of games, their scores,
// and a whole comparison through the arena executable that stops when its
// test decides.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "map/generator.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/files.hpp"
#include "tournament/compare.hpp"
#include "tournament/compare_report.hpp"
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

// A game as the arena plays it: the same map, seed and seats give the same
// game.
using GameKey = std::tuple<std::string, std::uint32_t, std::vector<std::string>>;

GameKey key_of(const PlannedGame& game) {
    return {game.map, game.seed, game.seats};
}

TEST(ArenaCompare, HeadToHeadPairsNeverPlayAGameTwice) {
    const std::filesystem::path folder = temporary_folder("pairs");
    CompareOptions options;
    options.candidate = "c";
    options.baseline = "b";
    options.map_files = {write_map(folder, "a.map", 2, 1), write_map(folder, "b.map", 2, 2)};
    options.max_games = 4000;
    options.folder = folder / "cmp";
    std::set<GameKey> seen;
    for (const std::uint32_t seed : {7u, 8u}) {
        options.settings.seed = seed;
        const ComparePlan compare = make_compare_plan(options);
        ASSERT_TRUE(compare.head_to_head());
        ASSERT_EQ(compare.pairs(), 2000);
        for (int pair = 1; pair <= compare.pairs(); ++pair) {
            const auto [first, second] = pair_games(compare, pair);
            ASSERT_EQ(first.number, 2 * pair - 1);
            ASSERT_EQ(second.number, 2 * pair);
            // One game with the seats swapped: the candidate holds seat 0 in the first.
            ASSERT_EQ(first.seats, (std::vector<std::string>{"c", "b"})) << "pair " << pair;
            ASSERT_EQ(second.seats, (std::vector<std::string>{"b", "c"})) << "pair " << pair;
            ASSERT_EQ(first.map, second.map);
            ASSERT_EQ(first.seed, second.seed);
            ASSERT_EQ(std::filesystem::path(first.map).filename(), pair % 2 ? "a.map" : "b.map");
            // Neither game was played by an earlier pair, nor by the run
            // whose seed is one less.
            ASSERT_TRUE(seen.insert(key_of(first)).second) << "seed " << seed << ", pair " << pair;
            ASSERT_TRUE(seen.insert(key_of(second)).second) << "seed " << seed << ", pair " << pair;
        }
    }
}

TEST(ArenaCompare, OpponentsKeepTheirSeatsWhileTheTestedSeatMoves) {
    const std::filesystem::path folder = temporary_folder("opponents");
    CompareOptions options;
    options.candidate = "c";
    options.baseline = "b";
    options.opponents = {"x", "y"};
    options.map_files = {write_map(folder, "three.map", 3, 3)};
    options.max_games = 16;
    options.folder = folder / "cmp";
    const ComparePlan compare = make_compare_plan(options);
    EXPECT_FALSE(compare.head_to_head());
    const std::vector<std::vector<std::string>> tested_in_seat = {
        {"c", "x", "y"}, {"x", "c", "y"}, {"x", "y", "c"}, {"c", "x", "y"}};
    std::set<std::uint32_t> seeds;
    for (int pair = 1; pair <= 4; ++pair) {
        const auto [first, second] = pair_games(compare, pair);
        EXPECT_EQ(first.seats, tested_in_seat[static_cast<std::size_t>(pair - 1)]) << pair;
        std::vector<std::string> expected = first.seats;
        std::replace(expected.begin(), expected.end(), std::string("c"), std::string("b"));
        EXPECT_EQ(second.seats, expected) << "pair " << pair;
        EXPECT_EQ(first.seed, second.seed);
        seeds.insert(first.seed);
    }
    EXPECT_EQ(seeds.size(), 4u) << "a seed of its own for every pair";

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
    // Head to head the tested seat is always 0; with opponents on one map,
    // pair 1 tests seat 0 and pair 2 seat 1.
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
        {&alone, 2, {2, 1}, {1, 2}, 0.0},
        {&alone, 2, {1, 1}, {1, 1}, 0.5},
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

// A head-to-head plan of twenty pairs on one map, for the stopping rule.
ComparePlan twenty_pairs(const std::filesystem::path& folder) {
    CompareOptions options;
    options.candidate = "c";
    options.baseline = "b";
    options.map_files = {write_map(folder, "a.map", 2, 1)};
    options.max_games = 40;
    options.folder = folder / "cmp";
    return make_compare_plan(options);
}

// Head to head, seat 0 holds the candidate in a pair's first game and the
// baseline in its second.
const GameResult kSeat0Ahead = ranked({1, 2});
const GameResult kSeat1Ahead = ranked({2, 1});

TEST(ArenaCompare, TheRuleTakesPairsInTheirOrderWhateverOrderGamesEndIn) {
    const ComparePlan compare = twenty_pairs(temporary_folder("order"));
    StoppingRule rule(compare, {0, 20, 0.05, 0.05});
    // Pair 2 ends first (the candidate ahead in both games), then pair 1's
    // second game; nothing is taken until pair 1's first game ends.
    EXPECT_TRUE(rule.take(3, kSeat0Ahead));
    EXPECT_TRUE(rule.take(4, kSeat1Ahead));
    EXPECT_TRUE(rule.take(2, kSeat0Ahead));
    EXPECT_EQ(rule.pairs_taken(), 0);
    EXPECT_TRUE(rule.take(1, kSeat0Ahead));
    EXPECT_EQ(rule.pairs_taken(), 2);
    // Pair 1 split its games, pair 2 went to the candidate.
    EXPECT_EQ(rule.standing().scores.counts(), (std::vector<int>{0, 0, 1, 0, 1}));
    EXPECT_GT(rule.standing().llr, 0);
    EXPECT_EQ(rule.stop(), CompareStop::going);
}

TEST(ArenaCompare, TheRuleStopsOnADecisionOnFailuresOrAtTheLastPair) {
    const std::filesystem::path folder = temporary_folder("stops");
    const ComparePlan compare = twenty_pairs(folder);
    // Plays pairs from the first: 'w' the candidate wins both games, 's' they
    // split, 'f' a game gives no result.
    const auto play = [&](StoppingRule& rule, const std::string& pairs) {
        int pair = 1;
        for (const char c : pairs) {
            const std::optional<GameResult> first =
                c == 'f' ? std::nullopt : std::optional(kSeat0Ahead);
            rule.take(2 * pair - 1, first);
            rule.take(2 * pair, c == 'w' ? kSeat1Ahead : kSeat0Ahead);
            ++pair;
        }
    };
    const struct {
        std::string pairs;
        double elo1;
        CompareStop stop;
        int taken;
    } cases[] = {
        // Six pairs won pass the bound of H1 at 300 Elo; later pairs are not taken.
        {"wwwwwwww", 300, CompareStop::decided, 6},
        // Five left out against four scored: the games are failing.
        {"ssssfffff", 20, CompareStop::failures, 9},
        // Five left out against five scored go on; a sixth stops.
        {"sssssfffff", 20, CompareStop::going, 10},
        {"sssssffffff", 20, CompareStop::failures, 11},
        // Four left out are not enough to stop.
        {"ffff", 20, CompareStop::going, 4},
        {std::string(20, 's'), 20, CompareStop::max_games, 20},
    };
    for (const auto& c : cases) {
        StoppingRule rule(compare, {0, c.elo1, 0.05, 0.05});
        play(rule, c.pairs);
        EXPECT_EQ(stop_name(rule.stop()), std::string(stop_name(c.stop))) << c.pairs;
        EXPECT_EQ(rule.pairs_taken(), c.taken) << c.pairs;
    }
}

TEST(ArenaCompare, TheVerdictSaysWhatWasDecidedAndWhatIsEstimated) {
    const SprtSettings sprt{0, 20, 0.05, 0.05};
    const auto standing = [](int classes, const std::vector<int>& counts, SprtVerdict verdict) {
        CompareStanding standing{PairScores(classes)};
        for (std::size_t k = 0; k < counts.size(); ++k) {
            for (int n = 0; n < counts[k]; ++n) {
                standing.scores.add(static_cast<double>(k) / (classes - 1));
            }
        }
        standing.verdict = verdict;
        return standing;
    };
    const std::string rates = ", error rates \u03b1 0.05, \u03b2 0.05); ";
    const std::string scale = " seat for seat against the baseline (not a tournament's scale)";
    const struct {
        CompareStanding standing;
        bool head_to_head;
        std::string text;
    } cases[] = {
        // Mean ⅔: +120.4 Elo, its interval from +54.2 to +316.8 (half +131.3).
        {standing(5, {1, 2, 3, 4, 5}, SprtVerdict::h1), true,
         "H1 accepted (the candidate is at least +20 Elo better" + rates +
             "estimate +120.4 \u00b1 131.3 Elo, LOS 98%"},
        // Mean ⅛: the interval reaches a score below 0.
        {standing(3, {3, 1, 0}, SprtVerdict::h0), false,
         "H0 accepted (the candidate is at most +0 Elo better" + rates +
             "estimate -338.0 Elo (95%: -inf to -117.4)" + scale + ", LOS 0%"},
        {standing(3, {1, 2, 1}, SprtVerdict::undecided), false,
         "no decision (the LLR stayed between its bounds); estimate +0.0 \u00b1 296.6 Elo" + scale +
             ", LOS 50%"},
        {standing(5, {0, 0, 0, 0, 6}, SprtVerdict::h1), true,
         "H1 accepted (the candidate is at least +20 Elo better" + rates +
             "estimate +inf Elo, LOS 100%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verdict_text(c.standing, sprt, c.head_to_head), c.text);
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
            write_map(folder, "a.map", 2, 5) +
            " --turns 5 --no-timeout --elo1 300 --jobs 4 --out cmp " + shell_quote(mock + " idle") +
            " " + shell_quote(mock + " crash-at 1") + " 2>/dev/null",
        folder);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("H1 accepted"), std::string::npos) << run.output;
    // After the verdict, the games in which the baseline crashed, by folder.
    const std::string crashed = " " + mock + " crash-at 1 crashed: ended at turn 1";
    for (const std::string game : {"game-0001: 1", "game-0002: 0"}) {
        EXPECT_NE(run.output.find("/cmp/" + game + crashed), std::string::npos) << run.output;
    }
    const nlohmann::json result =
        nlohmann::json::parse(support::read_file(folder / "cmp/compare.json"));
    EXPECT_EQ(result.at("decision"), "H1");
    EXPECT_EQ(result.at("stopped"), "decided");
    EXPECT_EQ(result.at("pairs"), 6);
    EXPECT_EQ(result.at("pair_scores"), nlohmann::json({0, 0, 0, 0, 6}));
    EXPECT_NEAR(result.at("llr").get<double>(), 6 * std::log(1 / (1 + std::pow(10, -0.75)) / 0.5),
                1e-2);
}

// Progress lines written into a file go to standard error with --json, so
// that standard output holds the one document a program reads.
TEST(ArenaCompare, JsonOutputIsTheDocumentAlone) {
    const std::filesystem::path folder = temporary_folder("json");
    const std::string mock = ARENA_TEST_MOCK_BOT;
    const CommandResult run = run_command(
        "'" + std::string(ARENA_TEST_ARENA) + "' compare --json --max-games 20 --map " +
            write_map(folder, "a.map", 2, 5) + " --turns 5 --elo1 300 --jobs 4 --out cmp " +
            shell_quote(mock + " idle") + " " + shell_quote(mock + " crash-at 1") + " 2>/dev/null",
        folder);
    ASSERT_EQ(run.status, 0) << run.output;
    const nlohmann::json printed = nlohmann::json::parse(run.output);
    EXPECT_EQ(printed, nlohmann::json::parse(support::read_file(folder / "cmp/compare.json")));
}

} // namespace
} // namespace arena::test
