// The geometry of the torus, the memory of the map, breadth-first search and
// the order book's refusals.

#include <gtest/gtest.h>
#include <sstream>

#include "bfs.hpp"
#include "map_memory.hpp"
#include "orders.hpp"
#include "tests/bots/ascii_map.hpp"

namespace bots {
namespace {

using testing::AsciiMap;

TEST(Grid, NeighboursWrapAroundEveryEdge) {
    const Grid grid(3, 4);
    struct Case {
        Cell from;
        Direction direction;
        Cell to;
    };
    // The first four cases stay inside the grid and the last four cross one edge each: north from
    // row 0 lands in row 2, and east from column 3 lands in column 0.
    const Case cases[] = {
        {{1, 1}, Direction::North, {0, 1}}, {{1, 1}, Direction::South, {2, 1}},
        {{1, 1}, Direction::East, {1, 2}},  {{1, 1}, Direction::West, {1, 0}},
        {{0, 2}, Direction::North, {2, 2}}, {{2, 2}, Direction::South, {0, 2}},
        {{1, 3}, Direction::East, {1, 0}},  {{1, 0}, Direction::West, {1, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid.cell(grid.neighbour(grid.index(c.from), c.direction)), c.to)
            << c.from.row << "," << c.from.col << " " << direction_letter(c.direction);
    }
}

TEST(Grid, DistancesAndOffsetsTakeTheShortWayRound) {
    const Grid grid(10, 8);
    // Nine rows and seven columns apart on the drawing, but one row and one column apart across
    // the edges, which gives 1 + 1.
    EXPECT_EQ(grid.distance2(grid.index({0, 0}), grid.index({9, 7})), 2);
    // Five of ten rows and four of eight columns are exactly half way round, so both ways are
    // equally long.
    EXPECT_EQ(grid.distance2(grid.index({2, 1}), grid.index({7, 5})), 25 + 16);
    // Row -1 becomes 9, and column -9 becomes 7 after going round twice.
    EXPECT_EQ(grid.cell(grid.offset(grid.index({0, 0}), -1, -9)), (Cell{9, 7}));
    // Offsets may be larger than the grid: 9 + 21 = 30 is row 0 of ten, and 7 + 3 = 10 is column 2
    // of eight.
    EXPECT_EQ(grid.cell(grid.offset(grid.index({9, 7}), 21, 3)), (Cell{0, 2}));
}

// Builds a memory that has seen exactly one turn, so what it calls visible or remembered comes
// from this map alone.
MapMemory memory_of(const AsciiMap& map, int viewradius2 = 77) {
    MapMemory memory(testing::settings_of(map, viewradius2));
    memory.update(testing::view_of(map));
    return memory;
}

// The BFS distances from the cells marked 'x', drawn as digits ('-' for
// water or unreached), row by row.
std::vector<std::string> distances_from_x(const AsciiMap& map, int max_depth = Bfs::kUnbounded) {
    // An 'x' is no ant, hill or food to view_of, so a source cell counts as plain land that the
    // search can enter.
    const MapMemory memory = memory_of(map);
    std::vector<int> sources;
    for (int cell = 0; cell < memory.grid().size(); ++cell) {
        const Cell at = memory.grid().cell(cell);
        if (testing::at(map, at) == 'x') {
            sources.push_back(cell);
        }
    }
    Bfs bfs(memory);
    bfs.run(sources, max_depth);
    std::vector<std::string> drawn(map.size(), std::string(map[0].size(), '-'));
    for (int cell = 0; cell < memory.grid().size(); ++cell) {
        const Cell at = memory.grid().cell(cell);
        if (bfs.distance(cell) != Bfs::kUnreached) {
            // One digit per cell is enough only up to distance 9; a larger one would be drawn as a
            // character past '9'.
            testing::at(drawn, at) = static_cast<char>('0' + bfs.distance(cell));
        }
    }
    return drawn;
}

TEST(Bfs, GoesRoundWaterAndAcrossTheEdges) {
    const AsciiMap map = {
        "x.%..",
        "..%..",
        "%%%..",
        "..%..",
    };
    // Column 2 and row 2 are walls, so everything right of the wall is reached
    // across the left edge and the top and bottom edges.
    const std::vector<std::string> expected = {
        "01-21",
        "12-32",
        "---43",
        "12-32",
    };
    // Cell {2, 4} shows 3, for example: one step west over the left edge to {0, 4}, then two steps
    // south.
    EXPECT_EQ(distances_from_x(map), expected);
}

TEST(Bfs, StartsFromEverySourceAndStopsAtItsDepth) {
    const AsciiMap map = {
        "x......",
        ".......",
        "......x",
    };
    const std::vector<std::string> expected = {
        "012--21",
        "12---21",
        "12--210",
    };
    // The limit is inclusive: cells two steps away get their digit, and those at three stay '-'. A
    // cell near both sources takes the smaller distance, so {0, 6}, next to both across the edges,
    // shows 1.
    EXPECT_EQ(distances_from_x(map, 2), expected);
}

TEST(Bfs, DownhillPointsAtEveryNearerNeighbour) {
    const AsciiMap map = {
        "....",
        "....",
        "....",
    };
    const MapMemory memory = memory_of(map);
    const Grid& grid = memory.grid();
    Bfs bfs(memory);
    const int source = grid.index({0, 0});
    // The span only points at source, which has to stay alive while the search reads it.
    bfs.run(std::span(&source, 1));
    // The cell is two steps from the source, and both {0, 1} and {1, 0} are one step away, so both
    // bits are set.
    EXPECT_EQ(bfs.downhill(grid.index({1, 1})),
              mask_of(Direction::North) | mask_of(Direction::West));
    // Here the nearer neighbours lie across the edges: south wraps to {0, 3} and east to {2, 0},
    // each one step from the source.
    EXPECT_EQ(bfs.downhill(grid.index({2, 3})),
              mask_of(Direction::South) | mask_of(Direction::East));
    // Nothing is nearer than distance 0, so the mask is empty.
    EXPECT_EQ(bfs.downhill(source), 0u);
}

TEST(MapMemory, RemembersWaterSightAndHillsUntilSeenGone) {
    const AsciiMap first = {
        "a.%.......",
        "..........",
        "......1.b.",
    };
    // With a squared radius of 4 an ant sees two cells straight ahead, little enough for the later
    // turns to move the hill out of view and back in.
    MapMemory memory(testing::settings_of(first, 4));
    memory.update(testing::view_of(first));
    const Grid& grid = memory.grid();
    EXPECT_TRUE(memory.is_water(grid.index({0, 2})));
    // From the ant at {0, 0} this cell is one row and one column away across the edges, squared
    // distance 2. Cell {0, 5} is five columns away, 25, and so out of view.
    EXPECT_TRUE(memory.is_visible(grid.index({2, 9}))) << "in view across both edges";
    EXPECT_FALSE(memory.is_visible(grid.index({0, 5})));
    EXPECT_EQ(memory.enemy_hills(), (std::vector<int>{grid.index({2, 6})}));
    EXPECT_EQ(memory.enemy_ants(), (std::vector<int>{grid.index({2, 8})}));

    // Next turn the engine sends no water and the hill is out of view: both are
    // remembered. Then an ant sees the hill's cell empty: it was razed.
    const AsciiMap away = {
        "..........",
        "..a.......",
        "..........",
    };
    // The ant at {1, 2} is one row and four columns from the hill, squared distance 17, so the
    // missing hill proves nothing yet.
    memory.update(testing::view_of(away));
    EXPECT_TRUE(memory.is_water(grid.index({0, 2})));
    EXPECT_TRUE(memory.was_seen(grid.index({2, 9})));
    EXPECT_FALSE(memory.is_visible(grid.index({2, 9})));
    EXPECT_EQ(memory.enemy_hills(), (std::vector<int>{grid.index({2, 6})}));
    // Enemy ants are not remembered like hills: the list holds only those of the latest turn, even
    // though the ant's old cell is out of view.
    EXPECT_TRUE(memory.enemy_ants().empty());

    const AsciiMap near = {
        "..........",
        ".....a....",
        "..........",
    };
    // From {1, 5} the hill's cell is at squared distance 2. It is in view and no hill was reported
    // there, so the memory drops it.
    memory.update(testing::view_of(near));
    EXPECT_TRUE(memory.enemy_hills().empty());
}

TEST(OrderBook, RefusesWaterSecondOrdersAndCollisions) {
    const AsciiMap map = {
        "..%..",
        ".aaa.",
        ".....",
    };
    const MapMemory memory = memory_of(map);
    const Grid& grid = memory.grid();
    const int left = grid.index({1, 1});
    const int middle = grid.index({1, 2});
    const int right = grid.index({1, 3});
    OrderBook orders(memory);
    // The calls below depend on their order, because each accepted move frees one cell and claims
    // another for the rest of the turn.
    orders.begin_turn();

    EXPECT_FALSE(orders.move(middle, Direction::North)) << "into water";
    // An ant without an order holds its cell, so the right ant blocks this move until it has left.
    EXPECT_FALSE(orders.move(middle, Direction::East)) << "onto an ant that stays";
    EXPECT_FALSE(orders.move(grid.index({2, 2}), Direction::North)) << "no ant there";
    EXPECT_TRUE(orders.move(middle, Direction::South));
    EXPECT_FALSE(orders.move(middle, Direction::North)) << "second order";
    // The same kind of move that was refused above now succeeds, because the middle ant has
    // already been sent south.
    EXPECT_TRUE(orders.move(left, Direction::East)) << "into the cell just left";
    EXPECT_FALSE(orders.move(right, Direction::West)) << "onto a cell already taken";
    // West is still taken by the left ant, so the move falls to south, the other direction in the
    // mask.
    EXPECT_TRUE(orders.move_any(right, mask_of(Direction::West) | mask_of(Direction::South)));

    std::ostringstream out;
    orders.write(out);
    // Orders are written in the order they were accepted, middle ant first, and refused moves
    // leave no line.
    EXPECT_EQ(out.str(), "o 1 2 s\no 1 1 e\no 1 3 s\n");
}

} // namespace
} // namespace bots
