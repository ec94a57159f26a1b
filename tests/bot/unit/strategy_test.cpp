// The strategy's parts: exploration, the hill registry and move resolution.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/orders.hpp"
#include "strategy/Vorlith.hpp"
#include "tests/bot/unit/test_support.hpp"
#include "tests/support/files.hpp"

namespace {

using support::read_file;

class Strategy : public testing::Test {
protected:
    void SetUp() override {
        vorlith::reset();
        vorlith_test::remove_trace_files();
    }

    // Own ants at the given cells, in list order, with ids 0, 1, …
    static game::turn_state ants_at(const std::vector<game::position>& cells) {
        game::turn_state state;
        for (const game::position& cell : cells) {
            state.my_ants.push_back({state.my_count(), cell.row, cell.col});
        }
        return state;
    }

    // A land grid of the given size; `water` lists its water cells.
    static game::game_setup land(std::int32_t rows, std::int32_t cols,
                                 const std::vector<game::position>& water = {}) {
        game::game_setup setup;
        setup.rows = rows;
        setup.cols = cols;
        setup.map = {true, rows, cols,
                     std::vector<unsigned char>(static_cast<std::size_t>(rows * cols), '.')};
        for (const game::position& cell : water) {
            setup.map.at(cell.row, cell.col) = '%';
        }
        return setup;
    }

    std::string orders() { return capture_.text(); }

    vorlith_test::OrderCapture capture_;
};

TEST_F(Strategy, AntsWithoutAnExplorerRecordSplitIntoFourGroups) {
    const struct {
        int ants;
        const char* letters;
        int group_size;
    } cases[] = {
        {3, "EEE", 0}, {4, "NSEW", 1}, {7, "NSEWWWW", 1}, {8, "NNSSEEWW", 2}, {9, "NNSSEEWWW", 2},
    };
    for (const auto& c : cases) {
        std::vector<game::position> cells;
        for (int i = 0; i < c.ants; ++i) {
            cells.push_back({i, 0});
        }
        const game::turn_state state = ants_at(cells);
        std::string letters;
        for (int i = 0; i < c.ants; ++i) {
            letters += vorlith::explore_grouped(state, i);
        }
        EXPECT_EQ(letters, c.letters) << c.ants << " ants";
    }
    const std::string trace = read_file("log.txt");
    EXPECT_NE(trace.find("\nturn 1 - a(2): group size = 0 direc = -2147483648"), std::string::npos);
    EXPECT_NE(trace.find("\nturn 1 - a(8): group size = 2 direc = 4"), std::string::npos);
}

TEST_F(Strategy, ExplorerRecordsKeepTheirHeadingAndFollowTheirAnt) {
    using vorlith::explorers;
    vorlith::turn = 7;
    vorlith::update_explorers({2, 2}, 'S', {3, 2});
    vorlith::update_explorers({5, 5}, 'W', {3, 2}); // a second record on the same cell
    vorlith::update_explorers({3, 2}, 'N', {4, 2}); // moves the first, keeps 'S'
    ASSERT_EQ(explorers.size(), 2U);
    EXPECT_EQ(explorers[0].row, 4);
    EXPECT_EQ(explorers[0].dir, 'S');

    // With fewer than four ants, a record on the cell still decides.
    const game::turn_state state = ants_at({{3, 2}, {4, 2}});
    EXPECT_EQ(vorlith::explore_grouped(state, 0), 'W');
    EXPECT_EQ(vorlith::explore_grouped(state, 1), 'S');

    // After the driver's reset, numbering starts again at 0.
    explorers.clear();
    vorlith::update_explorers({0, 0}, 'E', {0, 1});
    EXPECT_EQ(read_file("log.txt"), "\nturn 7 - Explorer SAVED e(0): [3,2] - S"
                                    "\nturn 7 - Explorer SAVED e(1): [3,2] - W"
                                    "\nturn 7 - Explorer FOUND e(0): [3,2]->[4,2]"
                                    "\nturn 7 - a(0)[3,2]: explorer[1] -> W"
                                    "\nturn 7 - a(1)[4,2]: explorer[0] -> S"
                                    "\nturn 7 - Explorer SAVED e(0): [0,1] - E");
}

game::turn_state hills_state(const std::vector<game::owned_position>& hills) {
    game::turn_state state;
    state.hills = hills;
    return state;
}

TEST_F(Strategy, EnemyHillsAreRegisteredOnePerCallAndStayKnownWhenRazed) {
    const game::turn_state none = hills_state({});
    EXPECT_EQ(vorlith::exist_enemy_hills(none), 0);

    const game::turn_state two = hills_state({{4, 4, 2}, {0, 0, 0}, {1, 1, 1}});
    EXPECT_EQ(vorlith::exist_enemy_hills(two), 1);
    EXPECT_EQ(vorlith::exist_enemy_hills(two), 1);
    EXPECT_EQ(vorlith::exist_enemy_hills(two), 2);
    ASSERT_EQ(vorlith::enemy_hills.size(), 2U);
    EXPECT_EQ(vorlith::enemy_hills[0].row, 4);
    EXPECT_EQ(vorlith::enemy_hills[1].row, 1);

    vorlith::destroy_enemy_hill({1, 1});
    vorlith::destroy_enemy_hill({1, 1}); // already razed: nothing
    vorlith::destroy_enemy_hill({2, 2}); // no entry: nothing
    EXPECT_EQ(vorlith::enemy_hills[1].alive, 0);
    EXPECT_EQ(vorlith::exist_enemy_hills(two), 2); // razed entries still count
    EXPECT_EQ(read_file("log.txt"),
              "enemy hill [4,4]enemy hill [1,1]\nenemy hill DESTROYED! [1,1]");

    // A turn's scan goes on where its last call stopped, with the same
    // answers: a hill seen by then, or registered meanwhile, stays known.
    vorlith::reset();
    vorlith::enemy_hills.add({1, 1, 1, 1});
    const game::turn_state three = hills_state({{4, 4, 2}, {1, 1, 1}, {0, 0, 0}, {2, 0, 3}});
    vorlith::hill_scan scan;
    const std::int32_t results[] = {1, 1, 3, 3};
    for (const std::int32_t expected : results) {
        EXPECT_EQ(vorlith::exist_enemy_hills(three, scan), expected);
    }
    EXPECT_EQ(scan.next, three.hills.size());
    EXPECT_EQ(vorlith::enemy_hills[2].row, 2);
}

TEST_F(Strategy, OwnHillsAreRecordedInTheFirstTwoTurnsOnly) {
    const game::turn_state mine = hills_state({{3, 3, 0}, {1, 1, 0}});
    vorlith::record_own_hills(mine);
    vorlith::turn = 2;
    vorlith::record_own_hills(hills_state({{2, 2, 0}}));
    vorlith::turn = 3;
    vorlith::record_own_hills(mine);
    EXPECT_EQ(vorlith::own_hills.size(), 2U);
    EXPECT_EQ(read_file("log.txt"), "I AM PLAYER 0 - Own Hills = 2I AM PLAYER 0 - Own Hills = 2");

    // The first hill listed decides the player number, whoever owns it.
    vorlith::reset();
    vorlith::record_own_hills(hills_state({{4, 0, 3}, {0, 0, 0}}));
    EXPECT_EQ(vorlith::my_player_number, 3);
    EXPECT_EQ(vorlith::exist_enemy_hills(hills_state({{4, 0, 3}, {0, 0, 0}})), 1);
    EXPECT_EQ(vorlith::enemy_hills[0].player, 0);
}

TEST_F(Strategy, ClaimedCellsAndOwnAntsBlockAMove) {
    const game::game_setup setup = land(5, 5);
    // Ant 1 moves east into (2,3), and ant 2 finds that cell claimed. Ant 3
    // faces ant 0, which has not been handled yet; ant 0 then enters the cell
    // that ant 1 has left.
    game::turn_state state = ants_at({{2, 1}, {2, 2}, {1, 3}, {1, 1}});
    vorlith::move_resolution moves(state, setup, capture_.stream());
    moves.resolve(1, 'E');
    EXPECT_EQ(moves.possible_move({2, 3}), 0); // claimed
    EXPECT_EQ(moves.possible_move({2, 2}), 1); // left
    moves.resolve(2, 'S');
    moves.resolve(3, 'S');
    moves.resolve(0, 'E');
    EXPECT_EQ(orders(), "O 2 2 E\nO 2 1 E\n");
    EXPECT_EQ(moves.movements_num(), 4);
    EXPECT_EQ(moves.possible_move({2, 1}), 1);
    EXPECT_EQ(moves.possible_move({2, 2}), 0); // entered by ant 0
    EXPECT_EQ(read_file("log.txt"), "\nturn 1 - MOVE a(1): [2,2]->[2,3]"
                                    "\nturn 1 - Explorer SAVED e(0): [2,3] - E"
                                    "\nturn 1 - NOT MOVE a(2): [1,3]"
                                    "\nturn 1 - NOT MOVE a(3): [1,1]"
                                    "\nturn 1 - MOVE a(0): [2,1]->[2,2]"
                                    "\nturn 1 - Explorer SAVED e(1): [2,2] - E");
}

TEST_F(Strategy, WaterIsAvoidedByOneRedrawOfAnotherDirection) {
    // Learn the first draws of a fresh process to know where the redraw goes.
    std::srand(1);
    std::vector<char> draws;
    for (int i = 0; i < 8; ++i) {
        draws.push_back("NSEW"[std::rand() % 4]);
    }
    char redrawn = 0;
    for (char letter : draws) {
        if (letter != 'N') {
            redrawn = letter;
            break;
        }
    }
    std::srand(1);
    const game::game_setup setup = land(5, 5, {{1, 2}});
    game::turn_state state = ants_at({{2, 2}});
    state.food = {{0, 0}}; // food in sight: no explorer records
    vorlith::move_resolution(state, setup, capture_.stream()).resolve(0, 'N');
    const game::position to = vorlith::calculate_next_position(setup, {2, 2}, redrawn);
    EXPECT_EQ(orders(), std::string("O 2 2 ") + redrawn + "\n");
    EXPECT_EQ(read_file("log.txt"), "\nOBST [1,2]\nturn 1 - AVOID OBSTACLE a(0): [2,2]->[" +
                                        std::to_string(to.row) + "," + std::to_string(to.col) +
                                        "]");
}

TEST_F(Strategy, WaterTwiceLeavesTheAntInPlaceAndStillRazesTheRedrawnCell) {
    game::game_setup setup = land(3, 3);
    std::fill(setup.map.cells.begin(), setup.map.cells.end(), '%');
    setup.map.at(1, 1) = '.';
    game::turn_state state = ants_at({{1, 1}});
    const game::position around[] = {{0, 1}, {2, 1}, {1, 2}, {1, 0}};
    for (const game::position cell : around) {
        vorlith::enemy_hills.add({cell.row, cell.col, 1, 1});
    }
    vorlith::move_resolution moves(state, setup, capture_.stream());
    moves.resolve(0, 'N');
    EXPECT_EQ(orders(), "");
    int razed = 0;
    for (const vorlith::hill_entry& hill : vorlith::enemy_hills) {
        razed += hill.alive == 0;
    }
    EXPECT_EQ(razed, 1);
    EXPECT_EQ(moves.movements_num(), 1);
    const std::string trace = read_file("log.txt");
    EXPECT_EQ(trace.rfind("\nOBST [0,1]\nOBST [", 0), 0U) << trace;
    EXPECT_NE(trace.find("\nturn 1 - NOT MOVE a(0): [1,1]\nenemy hill DESTROYED! ["),
              std::string::npos)
        << trace;
}

// On a map one row high, north and south lead back to the ant's own cell,
// which an own ant holds: the ant stays and claims it. Along the row it moves.
// The same holds for a map one column wide.
TEST_F(Strategy, OnAMapOneCellAcrossTheCrossingDirectionsLeaveTheAntInPlace) {
    const struct {
        std::int32_t rows, cols;
        game::position ant;
        char letter;
        const char* order;
        game::position after;
        const char* trace;
    } cases[] = {
        {1, 4, {0, 1}, 'N', "", {0, 1}, "\nturn 1 - NOT MOVE a(0): [0,1]"},
        {1, 4, {0, 1}, 'S', "", {0, 1}, "\nturn 1 - NOT MOVE a(0): [0,1]"},
        {1, 4, {0, 1}, 'W', "O 0 1 W\n", {0, 0}, "\nturn 1 - MOVE a(0): [0,1]->[0,0]"},
        {4, 1, {1, 0}, 'E', "", {1, 0}, "\nturn 1 - NOT MOVE a(0): [1,0]"},
        {4, 1, {1, 0}, 'W', "", {1, 0}, "\nturn 1 - NOT MOVE a(0): [1,0]"},
        {4, 1, {1, 0}, 'N', "O 1 0 N\n", {0, 0}, "\nturn 1 - MOVE a(0): [1,0]->[0,0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " " + c.letter);
        vorlith_test::remove_trace_files();
        vorlith_test::OrderCapture capture;
        const game::game_setup setup = land(c.rows, c.cols);
        game::turn_state state = ants_at({c.ant});
        state.food = {{0, 0}}; // no explorer records
        vorlith::move_resolution moves(state, setup, capture.stream());
        moves.resolve(0, c.letter);
        EXPECT_EQ(capture.text(), c.order);
        EXPECT_EQ(state.my_ants[0].row, c.after.row);
        EXPECT_EQ(state.my_ants[0].col, c.after.col);
        EXPECT_EQ(moves.movements_num(), 1);
        EXPECT_EQ(moves.possible_move(c.after), 0) << "the ant's cell is claimed";
        EXPECT_EQ(read_file("log.txt"), c.trace);
    }
}

} // namespace
