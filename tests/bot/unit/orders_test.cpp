// Distances on the wrapped map and the order lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/orders.hpp"
#include "tests/bot/unit/test_support.hpp"

namespace {

// Checks game::distance and game::move on maps whose edges join, with this helper supplying the
// map size. The distance table is run in both directions for each pair of cells. Each move case
// gets its own capture stream and turn state, and both the order line and the ant's new position
// are checked.
game::game_setup setup_of(std::int32_t rows, std::int32_t cols) {
    game::game_setup setup;
    setup.rows = rows;
    setup.cols = cols;
    return setup;
}

TEST(Distance, IsTheTruncatedEuclideanDistanceTheShortWayRound) {
    // Each axis takes the shorter way: on 10 rows, 0 to 6 is 10 - 6 = 4. The root is cut, not
    // rounded, so (2,2) gives 2 from 2.83. In the last case 99999 squared exceeds 32 bits, so the
    // sum needs a wider type.
    const struct {
        std::int32_t rows, cols, r1, c1, r2, c2, expected;
    } cases[] = {
        {10, 10, 0, 0, 9, 0, 1},
        {10, 10, 0, 0, 5, 0, 5},
        {10, 10, 0, 0, 6, 0, 4},
        {10, 10, 0, 0, 1, 1, 1},
        {10, 10, 0, 0, 2, 2, 2},
        {10, 10, 0, 0, 3, 4, 5},
        {10, 10, 4, 4, 4, 4, 0},
        {10, 10, 0, 9, 9, 0, 1},
        {11, 11, 0, 0, 6, 0, 5},
        {11, 11, 0, 0, 5, 0, 5},
        {1, 200000, 0, 0, 0, 99999, 99999},
    };
    for (const auto& c : cases) {
        const game::game_setup setup = setup_of(c.rows, c.cols);
        EXPECT_EQ(game::distance(c.r1, c.c1, c.r2, c.c2, setup), c.expected)
            << c.r1 << ',' << c.c1 << " to " << c.r2 << ',' << c.c2;
        EXPECT_EQ(game::distance(c.r2, c.c2, c.r1, c.c1, setup), c.expected);
    }
}

TEST(Move, WritesTheLeftCellAndShiftsTheAntWithWrapAround) {
    const game::game_setup setup = setup_of(10, 10);
    const struct {
        std::int32_t row, col;
        char letter;
        std::int32_t row_after, col_after;
        const char* line;
    } cases[] = {
        {3, 7, 'E', 3, 8, "O 3 7 E\n"}, {3, 9, 'E', 3, 0, "O 3 9 E\n"},
        {0, 4, 'N', 9, 4, "O 0 4 N\n"}, {9, 4, 'S', 0, 4, "O 9 4 S\n"},
        {5, 0, 'W', 5, 9, "O 5 0 W\n"}, {5, 5, 'N', 4, 5, "O 5 5 N\n"},
        {5, 5, 'X', 5, 5, "O 5 5 X\n"},
    };
    for (const auto& c : cases) {
        vorlith_test::OrderCapture capture;
        game::turn_state state;
        // The moved ant has id 4 in slot 1, which shows that move takes the list index and not the
        // id. Its order names the cell being left, and the unknown letter 'X' is still written but
        // moves nothing.
        state.my_ants = {{0, 1, 1}, {4, c.row, c.col}};
        game::move(1, c.letter, state, setup, capture.stream());
        EXPECT_EQ(capture.text(), c.line);
        EXPECT_EQ(state.my_ants[1].row, c.row_after) << c.line;
        EXPECT_EQ(state.my_ants[1].col, c.col_after) << c.line;
        EXPECT_EQ(state.my_ants[0].row, 1);
    }
}

} // namespace
