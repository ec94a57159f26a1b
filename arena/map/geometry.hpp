#pragma once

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

    // The cell reached from cell by the offset, wrapping at the edges.
    int shifted(int cell, Offset offset) const;
    int neighbour(int cell, Direction direction) const;
    // The squared distance, taking the shorter way round on each axis.
    int distance2(int a, int b) const;

private:
    int rows_;
    int cols_;
};

// Every offset (dr, dc) with dr² + dc² ≤ radius2, each distinct cell once even
// on maps smaller than the radius, where offsets would wrap onto each other.
std::vector<Offset> offsets_within(int radius2, const Geometry& geometry);

} // namespace arena
