// The sample bots' grid; see grid.hpp.

#include "grid.hpp"

#include <algorithm>
#include <cstdlib>

namespace bots {

namespace {

// Treats the grid as a torus stored row by row: index / cols is the row, index % cols the column,
// and distances and offsets wrap at the edges.
int wrap(int value, int size) {
    const int rest = value % size;
    return rest < 0 ? rest + size : rest;
}

// Both values must lie in [0, size). For 1 and 18 with size 20, the direct way is 17 and the way
// round 3, so 3 is returned.
int torus_delta(int a, int b, int size) {
    const int delta = std::abs(a - b);
    return std::min(delta, size - delta);
}

} // namespace

char direction_letter(Direction d) {
    switch (d) {
    case Direction::North:
        return 'n';
    case Direction::East:
        return 'e';
    case Direction::South:
        return 's';
    case Direction::West:
        return 'w';
    }
    return '?';
}

Grid::Grid(int rows, int cols) : rows_(rows), cols_(cols) {}

bool Grid::contains(Cell cell) const {
    return cell.row >= 0 && cell.row < rows_ && cell.col >= 0 && cell.col < cols_;
}

int Grid::distance2(int a, int b) const {
    const int dr = torus_delta(a / cols_, b / cols_, rows_);
    const int dc = torus_delta(a % cols_, b % cols_, cols_);
    return dr * dr + dc * dc;
}

// Negative offsets work too: column 0 moved by -1 in 20 columns becomes 19.
int Grid::offset(int index, int row_offset, int col_offset) const {
    return wrap(index / cols_ + row_offset, rows_) * cols_ +
           wrap(index % cols_ + col_offset, cols_);
}

} // namespace bots
