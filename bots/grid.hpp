#pragma once

#include <array>

namespace bots {

enum class Direction : unsigned char { North, East, South, West };

inline constexpr std::array<Direction, 4> kDirections{Direction::North, Direction::East,
                                                      Direction::South, Direction::West};

// A set of directions, one bit per direction in the order of kDirections.
using DirectionMask = unsigned;

constexpr DirectionMask mask_of(Direction d) {
    return 1u << static_cast<unsigned>(d);
}

// The letter used for a direction in orders: n, e, s or w.
char direction_letter(Direction d);

struct Cell {
    int row = 0;
    int col = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// The geometry of a map that wraps at its edges. Cells are addressed by their
// row-major index, which lets every per-cell table be a flat vector.
class Grid {
public:
    Grid(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int size() const { return rows_ * cols_; }
    bool contains(Cell cell) const;

    int index(Cell cell) const { return cell.row * cols_ + cell.col; }
    Cell cell(int index) const { return {index / cols_, index % cols_}; }
    // Inline because breadth-first search spends most of its time here.
    int neighbour(int index, Direction d) const {
        const int row = index / cols_;
        const int col = index % cols_;
        switch (d) {
        case Direction::North:
            return (row == 0 ? rows_ - 1 : row - 1) * cols_ + col;
        case Direction::South:
            return (row == rows_ - 1 ? 0 : row + 1) * cols_ + col;
        case Direction::East:
            return row * cols_ + (col == cols_ - 1 ? 0 : col + 1);
        case Direction::West:
            return row * cols_ + (col == 0 ? cols_ - 1 : col - 1);
        }
        return index;
    }
    // The squared distance, taking the shorter way round on each axis.
    int distance2(int a, int b) const;
    // The cell reached from `index` by a row and column offset of any size.
    int offset(int index, int row_offset, int col_offset) const;

private:
    int rows_;
    int cols_;
};

} // namespace bots
