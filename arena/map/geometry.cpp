// The torus geometry; see geometry.hpp.

#include "map/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace arena {

// Turns directions into letters and steps, and works out distances and disks on a map whose
// opposite edges join. Steps go through shifted, which wraps, so a valid cell always leads to a
// valid cell. spans_within finds the shape of a disk; offsets_within only unrolls its spans into
// single offsets, in the same order. OffsetCells turns such a list into cell deltas once, so that
// for_each wraps only near the edges.
char direction_letter(Direction direction) {
    switch (direction) {
    case Direction::north:
        return 'n';
    case Direction::south:
        return 's';
    case Direction::east:
        return 'e';
    case Direction::west:
        return 'w';
    }
    return '?';
}

std::optional<Direction> direction_from_letter(char letter) {
    switch (letter) {
    case 'n':
    case 'N':
        return Direction::north;
    case 's':
    case 'S':
        return Direction::south;
    case 'e':
    case 'E':
        return Direction::east;
    case 'w':
    case 'W':
        return Direction::west;
    default:
        return std::nullopt;
    }
}

int Geometry::neighbour(int cell, Direction direction) const {
    switch (direction) {
    case Direction::north:
        return shifted(cell, {-1, 0});
    case Direction::south:
        return shifted(cell, {1, 0});
    case Direction::east:
        return shifted(cell, {0, 1});
    case Direction::west:
        return shifted(cell, {0, -1});
    }
    return cell;
}

// On 10 rows, rows 1 and 9 are 8 apart directly but 10 - 8 = 2 round the edge, so 2 counts. The
// result stays squared, to be compared with a radius2 without a root.
int Geometry::distance2(int a, int b) const {
    int dr = std::abs(row_of(a) - row_of(b));
    int dc = std::abs(col_of(a) - col_of(b));
    dr = std::min(dr, rows_ - dr);
    dc = std::min(dc, cols_ - dc);
    return dr * dr + dc * dc;
}

OffsetCells::OffsetCells(const Geometry& geometry, std::vector<Offset> offsets)
    : geometry_(geometry), offsets_(std::move(offsets)) {
    for (const Offset& offset : offsets_) {
        // The delta holds only where no wrapping happens, which for_each checks with reach_.
        deltas_.push_back(offset.dr * geometry.cols() + offset.dc);
        reach_ = std::max({reach_, std::abs(offset.dr), std::abs(offset.dc)});
    }
}

std::vector<RowSpan> spans_within(int radius2, const Geometry& geometry) {
    std::vector<RowSpan> spans;
    if (radius2 < 0) {
        return spans;
    }
    // One more than the truncated root, so rounding cannot cut the disk short; the loop below
    // trims it. For radius2 5 this gives 3, and row 0 comes down to 2.
    const int reach = static_cast<int>(std::sqrt(static_cast<double>(radius2))) + 1;
    // Keeping offsets within half the map on each axis gives every cell once.
    const int row_low = -std::min(reach, (geometry.rows() - 1) / 2);
    // With 8 rows dr runs from -3 to 4, with 9 from -4 to 4: each row once.
    const int row_high = std::min(reach, geometry.rows() / 2);
    const int col_low = -std::min(reach, (geometry.cols() - 1) / 2);
    const int col_high = std::min(reach, geometry.cols() / 2);
    for (int dr = row_low; dr <= row_high; ++dr) {
        int half = reach;
        // half ends at -1 when dr alone is beyond the radius, and that row gets no span.
        while (half >= 0 && dr * dr + half * half > radius2) {
            --half;
        }
        if (half >= 0) {
            spans.push_back({dr, std::max(-half, col_low), std::min(half, col_high)});
        }
    }
    return spans;
}

std::vector<Offset> offsets_within(int radius2, const Geometry& geometry) {
    std::vector<Offset> offsets;
    for (const RowSpan& span : spans_within(radius2, geometry)) {
        for (int dc = span.dc_low; dc <= span.dc_high; ++dc) {
            offsets.push_back({span.dr, dc});
        }
    }
    return offsets;
}

} // namespace arena
