// Cells reached by offsets on the torus, against plain modular arithmetic.
#include <gtest/gtest.h>

#include <vector>

#include "map/geometry.hpp"

namespace arena::test {
namespace {

// The remainder is taken twice because % keeps the sign of its left side in C++: on 3 rows, -31 %
// 3 is -1, and (-1 + 3) % 3 gives 2. On a map of 3 by 4, cell 0 shifted by (-1, 1) lands on row 2,
// column 1, which is cell 2 * 4 + 1 = 9.
int plain_shifted(const Geometry& geometry, int cell, Offset offset) {
    const auto wrap = [](int value, int size) { return ((value % size) + size) % size; };
    return wrap(cell / geometry.cols() + offset.dr, geometry.rows()) * geometry.cols() +
           wrap(cell % geometry.cols() + offset.dc, geometry.cols());
}

// Maps smaller than the disks, odd and even sides, and maps with cells clear
// of every edge, where offsets become fixed cell deltas.
const Geometry kShapes[] = {{1, 2}, {3, 4}, {5, 5}, {7, 30}, {30, 7}, {24, 24}, {41, 33}};

TEST(ArenaGeometry, OffsetCellsVisitTheShiftedCellsInTheOrderOfTheOffsets) {
    for (const Geometry& geometry : kShapes) {
        // Radii are squared. 0 leaves only the cell itself, and 77 reaches 8 cells along a row or
        // column (64 <= 77 < 81), which is wider than the smallest maps.
        for (int radius2 : {0, 1, 5, 77}) {
            const std::vector<Offset> offsets = offsets_within(radius2, geometry);
            // One disk is built per map and radius and then used from each cell, both near the
            // edges, where offsets wrap, and far from them.
            const OffsetCells disk(geometry, offsets);
            for (int cell = 0; cell < geometry.cells(); ++cell) {
                std::vector<int> expected;
                for (const Offset& offset : offsets) {
                    expected.push_back(plain_shifted(geometry, cell, offset));
                }
                std::vector<int> visited;
                disk.for_each(cell, [&](int reached) { visited.push_back(reached); });
                // Comparing whole vectors checks order and repeats as well as which cells are
                // reached.
                ASSERT_EQ(visited, expected) << geometry.rows() << "x" << geometry.cols()
                                             << ", radius2 " << radius2 << ", cell " << cell;
            }
        }
    }
}

TEST(ArenaGeometry, ShiftedWrapsOffsetsOfAnySize) {
    // Offsets many times a map's size need a full remainder; adding or subtracting the size once
    // would not do. On 3 rows, -2001 is exactly -667 turns around, so from cell 0 of the 3 by 4
    // map (-2001, 3) ends on cell 3.
    const Offset offsets[] = {{0, 0}, {-1, 1}, {5, -7}, {-31, 64}, {1000, -1000}, {-2001, 3}};
    for (const Geometry& geometry : kShapes) {
        for (int cell = 0; cell < geometry.cells(); ++cell) {
            for (const Offset& offset : offsets) {
                ASSERT_EQ(geometry.shifted(cell, offset), plain_shifted(geometry, cell, offset))
                    << geometry.rows() << "x" << geometry.cols() << ", cell " << cell << ", offset "
                    << offset.dr << "," << offset.dc;
            }
        }
    }
}

} // namespace
} // namespace arena::test
