#pragma once

// The wrapped grid of the sample bots: directions, cells, cell indexes and
// the steps between neighbours.

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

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

// One value per cell, addressed by the cell's row-major index. Cells are ints
// because they are also added and subtracted; the table converts them to
// positions in one place.
template <typename T> class CellTable {
public:
    CellTable(int cells, T value) : values_(static_cast<std::size_t>(cells), value) {}

    T& operator[](int cell) { return values_[static_cast<std::size_t>(cell)]; }
    const T& operator[](int cell) const { return values_[static_cast<std::size_t>(cell)]; }
    void fill(T value) { std::fill(values_.begin(), values_.end(), value); }

private:
    std::vector<T> values_;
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
