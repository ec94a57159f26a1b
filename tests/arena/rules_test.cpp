// The rules of one turn on small hand-made maps, against states worked out by hand.
#include <gtest/gtest.h>

#include "core/orders.hpp"
#include "core/world.hpp"
#include "tests/arena/fixtures.hpp"

namespace arena::test {
namespace {

using D = Direction;

// A 10 × 20 map with player 0's hill at (0, 0) and player 1's at (9, 19);
// extra cells are set per test.
std::vector<std::string> open_rows() {
    // Rows come first, so rows[4][5] is row 4, column 5. In these tests 'a' and 'b' place ants of
    // players 0 and 1, and '*' places food.
    std::vector<std::string> rows(10, std::string(20, '.'));
    rows[0][0] = '0';
    rows[9][19] = '1';
    return rows;
}

// Goes through the cell index, for which ant_at gives -1 when no live ant is there. EXPECT_GE
// records that miss but does not stop the test, so the clamp to 0 keeps -1 from becoming a huge
// index; the ant returned after a miss is then simply the first one.
const Ant& ant_on(const World& world, int row, int col) {
    const int ant = world.ant_at(world.geometry().cell(row, col));
    EXPECT_GE(ant, 0) << "no live ant on " << row << "," << col;
    return world.ants()[static_cast<std::size_t>(std::max(ant, 0))];
}

// Dead ants stay in world.ants() with their cause and turn of death, which is what makes them
// countable here. The pointers lead into the world's own ants, so they must not outlive it.
std::vector<const Ant*> dead_ants(const World& world) {
    std::vector<const Ant*> dead;
    for (const Ant& ant : world.ants()) {
        if (!ant.alive()) {
            dead.push_back(&ant);
        }
    }
    return dead;
}

// Two ways to collide in one turn: the ants from (4, 5) and (4, 7) both step onto (4, 6), and the
// ant from (7, 6) steps onto (7, 5), where another ant stays. The second pair are of one player,
// so ownership spares nobody.
TEST(ArenaRules, AntsEndingOnOneCellAllDieThere) {
    auto rows = open_rows();
    rows[4][5] = 'a';
    rows[4][7] = 'b';
    rows[7][5] = 'a';
    rows[7][6] = 'a';
    World world(map_of(rows, 2), quiet_settings());
    const TurnSummary summary =
        world.resolve({move_of(world, 4, 5, D::east), move_of(world, 4, 7, D::west),
                       move_of(world, 7, 6, D::west)});
    ASSERT_EQ(dead_ants(world).size(), 4u);
    for (const Ant* ant : dead_ants(world)) {
        EXPECT_EQ(ant->cause, DeathCause::collision);
        EXPECT_EQ(ant->died, 1);
        // The ant on (7, 5) had no order, yet it too has one entry: a turn spent standing still is
        // recorded like a move.
        EXPECT_EQ(ant->moves.size(), 1u);
    }
    EXPECT_EQ(world.ant_at(world.geometry().cell(4, 6)), -1);
    EXPECT_EQ(world.ant_at(world.geometry().cell(7, 5)), -1);
    EXPECT_EQ(summary.deaths, 4);
    EXPECT_TRUE(world.live_ants().empty());
}

// An ant dies when some enemy in reach is itself engaged with no more enemies than the ant is. One
// on one, 1 against 1 kills both. Two on one, the lone ant has 2 enemies and each of those has 1,
// so it dies; for the pair the comparison is 2 against 1, and they live.
TEST(ArenaRules, BattleKillsAnAntWhoseEnemyIsNoMoreEngaged) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> zeros;
        std::vector<std::pair<int, int>> ones;
        std::vector<std::pair<int, int>> survivors;
    };
    // Squared distances decide the cases: columns 5 and 7 are 4 apart, (5, 5) and (4, 7) are 5
    // apart, columns 5 and 8 are 9 apart. The expected survivors therefore hold only while
    // attackradius2 is at least 5 and below 9.
    const std::vector<Case> cases = {
        {"one on one: both die", {{4, 5}}, {{4, 7}}, {}},
        {"two on one: the lone ant dies", {{4, 5}, {5, 5}}, {{4, 7}}, {{4, 5}, {5, 5}}},
        {"out of reach: nobody dies", {{4, 5}}, {{4, 8}}, {{4, 5}, {4, 8}}},
        // The middle ant of player 1 fights two ants, each of which fights
        // only it: it dies, and so does nobody else.
        {"a line of three", {{4, 5}, {4, 9}}, {{4, 7}}, {{4, 5}, {4, 9}}},
    };
    for (const Case& test : cases) {
        auto rows = open_rows();
        for (auto [r, c] : test.zeros) {
            rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = 'a';
        }
        for (auto [r, c] : test.ones) {
            rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = 'b';
        }
        World world(map_of(rows, 2), quiet_settings());
        // Without orders the ants stay where the map put them, so the battle is fought on exactly
        // the listed cells.
        world.resolve({});
        std::vector<std::pair<int, int>> alive;
        for (int ant : world.live_ants()) {
            const int cell = world.ants()[static_cast<std::size_t>(ant)].cell;
            alive.emplace_back(world.geometry().row_of(cell), world.geometry().col_of(cell));
        }
        // Vectors are compared in order, so a new case must list its survivors as live_ants gives
        // them, in these cases by row and then by column.
        EXPECT_EQ(alive, test.survivors) << test.name;
        for (const Ant* ant : dead_ants(world)) {
            EXPECT_EQ(ant->cause, DeathCause::battle) << test.name;
        }
    }
}

// Both players start at 1 point with one hill each. Player 1's ant steps from (0, 1) onto the hill
// at (0, 0): its owner goes to 1 + 2 = 3 and player 0 to 1 - 1 = 0.
TEST(ArenaRules, AnEnemyAntOnAHillRazesItForTwoPointsAndCostsTheOwnerOne) {
    auto rows = open_rows();
    rows[0][1] = 'b';
    World world(map_of(rows, 2), quiet_settings());
    ASSERT_EQ(world.score(0), 1);
    ASSERT_EQ(world.score(1), 1);
    const TurnSummary summary = world.resolve({move_of(world, 0, 1, D::west)});
    const Hill& hill = world.hills()[0];
    EXPECT_EQ(hill.razed_turn, 1);
    EXPECT_EQ(hill.razed_by, 1);
    EXPECT_EQ(summary.razed, 1);
    EXPECT_EQ(world.score(0), 0);
    EXPECT_EQ(world.score(1), 3);
    // A razed hill stays razed and scores only once.
    world.resolve({});
    // The ant still stands on the hill in this second turn; points given for each turn of standing
    // there would make it 5.
    EXPECT_EQ(world.score(1), 3);
    EXPECT_EQ(world.standing_hill_count(0), 0);
}

TEST(ArenaRules, FoodNearOnePlayerIsGatheredAndSpawnsAtItsHill) {
    auto rows = open_rows();
    rows[4][5] = 'a';
    rows[4][6] = '*';
    World world(map_of(rows, 2), quiet_settings());
    const TurnSummary summary = world.resolve({});
    const Food& food = world.food()[0];
    EXPECT_EQ(food.gone, 1);
    EXPECT_EQ(food.eater, 0);
    EXPECT_EQ(summary.gathered, 1);
    // The eaten food keeps its entry in world.food(), with the turn it went and its eater, but its
    // cell no longer finds it.
    EXPECT_EQ(world.food_at(world.geometry().cell(4, 6)), -1);
    // The food was spent at once on an ant at the free hill.
    EXPECT_EQ(world.store(0), 0);
    const Ant& born = ant_on(world, 0, 0);
    EXPECT_EQ(born.owner, 0);
    EXPECT_EQ(born.born, 1);
    // Ants are born after the turn's moves, so the turn of birth adds no entry.
    EXPECT_TRUE(born.moves.empty());
}

TEST(ArenaRules, FoodNearSeveralPlayersIsLostToAll) {
    auto rows = open_rows();
    rows[4][5] = 'a';
    rows[4][6] = '*';
    rows[4][7] = 'b';
    Settings settings = quiet_settings();
    settings.attackradius2 = 1; // the two ants do not fight
    World world(map_of(rows, 2), settings);
    const TurnSummary summary = world.resolve({});
    EXPECT_EQ(world.food()[0].gone, 1);
    EXPECT_EQ(world.food()[0].eater, kFoodContested);
    EXPECT_EQ(summary.gathered, 0);
    EXPECT_EQ(world.live_ants().size(), 2u);
    // Contested food reaches no store, so player 0's free hill has nothing to spawn from.
    EXPECT_EQ(world.ant_at(world.geometry().cell(0, 0)), -1);
}

// Food is at (4, 4) and (4, 6), both beside the ant on (4, 5). The store goes 0 + 2 - 1 = 1 in the
// first turn, as the ant on (0, 10) blocks that hill, and 1 - 1 = 0 in the second.
TEST(ArenaRules, FreeHillsSpawnLongestIdleFirstWhileTheStoreLasts) {
    auto rows = open_rows();
    rows[0][10] = 'A'; // an ant on player 0's second hill
    rows[4][5] = 'a';
    rows[4][4] = '*';
    rows[4][6] = '*';
    World world(map_of(rows, 2), quiet_settings());
    // Turn 1: two food gathered; only the first hill is free.
    world.resolve({});
    EXPECT_EQ(ant_on(world, 0, 0).born, 1);
    EXPECT_EQ(world.store(0), 1);
    // Turn 2: both hills are freed; the one that never spawned goes first and
    // takes the last food.
    world.resolve({move_of(world, 0, 0, D::south), move_of(world, 0, 10, D::south)});
    EXPECT_EQ(world.store(0), 0);
    EXPECT_EQ(ant_on(world, 0, 10).born, 2);
    // This hill was free as well, but it had spawned in turn 1 and the store was empty once the
    // other had its ant. Spawning in map order would have filled this one instead.
    EXPECT_EQ(world.ant_at(world.geometry().cell(0, 0)), -1);
    EXPECT_EQ(world.hills()[1].last_spawn, 2);
}

TEST(ArenaRules, EveryHillStartsWithTheSameFoodNearbyAndNewFoodFollowsTheRate) {
    auto rows = open_rows();
    rows[9][19] = '.';
    // From (0, 0) this hill is 5 rows and 10 columns away, a squared distance of 125. That is more
    // than twice the radius of 5 counted below, so no food can be near both hills.
    rows[5][10] = '1';
    Settings settings;
    settings.start_food_per_hill = 3;
    settings.food_rate = 0.5;
    World world(map_of(rows, 2), settings);
    ASSERT_EQ(world.food().size(), 6u);
    for (const Hill& hill : world.hills()) {
        int near = 0;
        for (const Food& food : world.food()) {
            near += world.geometry().distance2(food.cell, hill.cell) <= 25 ? 1 : 0;
        }
        EXPECT_EQ(near, 3);
    }
    // The map has no ants, so nothing is gathered meanwhile: 6 foods at the start and 10 turns of
    // 2 × 0.5 make 16.
    for (int turn = 0; turn < 10; ++turn) {
        world.resolve({});
    }
    // Two players at half a food each: one new food per turn.
    EXPECT_EQ(world.food().size(), 16u);
    for (const Food& food : world.food()) {
        EXPECT_FALSE(world.water(food.cell));
    }
}

// The watch counts quiet turns from one check to the next, so it must be given every turn's
// summary in order. Turn 1 does not count, the next 149 quiet turns must not end the game, and the
// 150th does, at turn 151.
TEST(ArenaRules, GameEndsAfter150QuietTurns) {
    auto rows = open_rows();
    rows[2][2] = 'a';
    rows[7][15] = 'b';
    rows[2][4] = '*';
    World world(map_of(rows, 2), quiet_settings());
    const std::vector<bool> in_game = {true, true};
    EndWatch watch;
    // Turn 1 is eventful: the ant steps next to the food and gathers it.
    TurnSummary summary = world.resolve({move_of(world, 2, 2, D::east)});
    ASSERT_EQ(summary.gathered, 1);
    EXPECT_FALSE(watch.check(world, summary, in_game, 1000));
    for (int quiet = 1; quiet < kStallTurns; ++quiet) {
        summary = world.resolve({});
        ASSERT_FALSE(watch.check(world, summary, in_game, 1000)) << "after quiet turn " << quiet;
    }
    summary = world.resolve({});
    const auto end = watch.check(world, summary, in_game, 1000);
    ASSERT_TRUE(end);
    EXPECT_NE(end->find("150"), std::string::npos);
    EXPECT_EQ(world.turn(), kStallTurns + 1);
}

// The ant from (5, 4) razes player 1's hill at (5, 5) while the ant on (2, 15) faces two enemies,
// at squared distances 4 and 2, and dies. The usual hill at (9, 19) is taken off the map, since
// with it player 1 would still be present.
TEST(ArenaRules, GameEndsWhenOnePlayerIsLeft) {
    auto rows = open_rows();
    rows[5][5] = '1';
    rows[5][4] = 'a';
    rows[2][13] = 'a';
    rows[3][14] = 'a';
    rows[2][15] = 'b';
    rows[9][19] = '.';
    World world(map_of(rows, 2), quiet_settings());
    EndWatch watch;
    const std::vector<bool> in_game = {true, true};
    EXPECT_FALSE(EndWatch::check_players(world, in_game));
    // Player 1 loses its only hill and its only ant in the same turn.
    const TurnSummary summary = world.resolve({move_of(world, 5, 4, D::east)});
    EXPECT_FALSE(world.present(1));
    const auto end = watch.check(world, summary, in_game, 1000);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, "one player left in the game");
    // A player whose bot has left no longer counts, whatever it still owns.
    World fresh(map_of(open_rows(), 2), quiet_settings());
    // The hills of both players still stand here; only the flag of player 1 is false, and that is
    // enough.
    EXPECT_TRUE(EndWatch::check_players(fresh, {true, false}));
    EXPECT_EQ(*EndWatch::check_players(fresh, {false, false}), "no player left in the game");
}

// With a limit of 3, the checks after turns 1 and 2 must give nothing and the one after turn 3 the
// reason. The loop stops short of the limit for that.
TEST(ArenaRules, TurnLimitEndsTheGameAtTheLimitAndNotBefore) {
    World world(map_of(open_rows(), 2), quiet_settings());
    EndWatch watch;
    const int limit = 3;
    for (int turn = 1; turn < limit; ++turn) {
        const auto summary = world.resolve({});
        EXPECT_EQ(watch.check(world, summary, {true, true}, limit), std::nullopt)
            << "the game ended after turn " << turn;
    }
    const auto summary = world.resolve({});
    EXPECT_EQ(watch.check(world, summary, {true, true}, limit), "turn limit reached");
}

} // namespace
} // namespace arena::test
