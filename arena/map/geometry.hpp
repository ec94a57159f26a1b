#pragma once

// The torus the game is played on: directions, cells, wrapped distances and
// the disks of cells within a radius.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace arena {

enum class Direction : std::uint8_t { north, south, east, west };

char direction_letter(Direction direction);
std::optional<Direction> direction_from_letter(char letter);

struct Offset {
    int dr;
    int dc;
};

// The cells dc_low..dc_high, both included, of the row dr away from a centre.
struct RowSpan {
    int dr;
    int dc_low;
    int dc_high;
};

// The map's shape: a torus of rows × cols cells, numbered row by row.
class Geometry {
public:
    Geometry(int rows, int cols) : rows_(rows), cols_(cols) {}

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int cells() const { return rows_ * cols_; }
    int cell(int row, int col) const { return row * cols_ + col; }
    int row_of(int cell) const { return cell / cols_; }
    int col_of(int cell) const { return cell % cols_; }
    bool contains(long long row, long long col) const {
        return row >= 0 && row < rows_ && col >= 0 && col < cols_;
    }

    // Whether every cell up to reach rows and columns away from (row, col)
    // lies on the map without wrapping.
    bool clear_of_edges(int row, int col, int reach) const {
        return row >= reach && row < rows_ - reach && col >= reach && col < cols_ - reach;
    }
    // The cell at (row, col) taken round the edges onto the map.
    int wrapped(int row, int col) const { return cell(wrap(row, rows_), wrap(col, cols_)); }
    // The cell reached from cell by the offset, wrapping at the edges.
    int shifted(int cell, Offset offset) const {
        return wrapped(row_of(cell) + offset.dr, col_of(cell) + offset.dc);
    }
    int neighbour(int cell, Direction direction) const;
    // The squared distance, taking the shorter way round on each axis.
    int distance2(int a, int b) const;

private:
    // A value less than one size away from the range, as every offset within
    // half the map gives, wraps without a division.
    static int wrap(int value, int size) {
        if (value < 0) {
            value += size;
        } else if (value >= size) {
            value -= size;
        }
        if (value >= 0 && value < size) {
            return value;
        }
        const int rest = value % size;
        return rest < 0 ? rest + size : rest;
    }

    int rows_;
    int cols_;
};

// Every offset (dr, dc) with dr² + dc² ≤ radius2, each distinct cell once even
// on maps smaller than the radius, where offsets would wrap onto each other:
// dr and dc stay within half the map, from -(size - 1) / 2 to size / 2.
// Ordered by dr, then dc.
std::vector<Offset> offsets_within(int radius2, const Geometry& geometry);

// Offsets prepared for use around many cells: as fixed cell deltas around
// cells clear of the map's edges, wrapped one by one around the others.
class OffsetCells {
public:
    OffsetCells(const Geometry& geometry, std::vector<Offset> offsets);

    // Calls visit(cell) for the cell at each offset from centre, in the
    // order of the offsets.
    template <typename Visit> void for_each(int centre, Visit&& visit) const {
        const int row = geometry_.row_of(centre);
        const int col = geometry_.col_of(centre);
        if (geometry_.clear_of_edges(row, col, reach_)) {
            for (int delta : deltas_) {
                visit(centre + delta);
            }
            return;
        }
        for (const Offset& offset : offsets_) {
            visit(geometry_.wrapped(row + offset.dr, col + offset.dc));
        }
    }

private:
    Geometry geometry_;
    std::vector<Offset> offsets_;
    std::vector<int> deltas_;
    int reach_ = 0;
};

// The same cells as offsets_within, one span per row, ordered by dr. A span is
// never wider than the map, so that it wraps onto at most two pieces of a row.
std::vector<RowSpan> spans_within(int radius2, const Geometry& geometry);

} // namespace arena
