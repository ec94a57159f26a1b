#pragma once

// The items of a list grouped by the row of their cell, so that a search for
// the nearest cell can visit the rows nearest to its starting cell first and
// stop as soon as farther rows cannot hold a nearer cell. Items can be added,
// removed and moved as the list changes during a turn.

#include <cstdint>
#include <vector>

#include "game/ants.hpp"
#include "strategy/cell_table.hpp"

namespace vorlith {

class row_index {
public:
    // An index of cells of a map `rows` high and `cols` wide.
    row_index(std::int32_t rows, std::int32_t cols);

    void add(std::int32_t item, game::position cell);
    // `cell` is the cell the item was added or last moved with.
    void remove(std::int32_t item, game::position cell);
    void move(std::int32_t item, game::position from, game::position to);

    // Whether the map has cells and every cell given so far lies on it. A
    // search by rows gives the answer of a walk of the whole list only then.
    bool usable() const { return usable_; }
    bool on_map(game::position cell) const {
        return cell.row >= 0 && cell.row < rows_ && cell.col >= 0 && cell.col < cols_;
    }
    std::int32_t rows() const { return rows_; }

    // The items in `row`, in no particular order.
    const std::vector<std::int32_t>& in_row(std::int32_t row) const {
        if (direct()) {
            return lists_[static_cast<std::size_t>(row)];
        }
        const std::size_t* list = list_of_row_.find(row_key(row));
        return list == nullptr ? none_ : lists_[*list];
    }

    // Calls `visit(row)` for each row `gap` rows away from `row` on the
    // wrapped map, for gap = first, first + 1, ... while `go_on(gap)` holds
    // and gap is at most half the height; a row that is `gap` away on both
    // sides is visited once.
    template <typename GoOn, typename Visit>
    void each_row_outward(std::int32_t row, std::int32_t first, GoOn go_on, Visit visit) const {
        // In 64 bits: a map may be up to 2^31 - 1 rows high.
        const std::int64_t height = rows_;
        for (std::int32_t gap = first; gap <= rows_ / 2 && go_on(gap); ++gap) {
            const auto below = static_cast<std::int32_t>((row + std::int64_t{gap}) % height);
            const auto above =
                static_cast<std::int32_t>((row - std::int64_t{gap} + height) % height);
            visit(below);
            if (above != below) {
                visit(above);
            }
        }
    }

private:
    // Up to this height every row has its list, found without a lookup;
    // higher maps give lists only to the rows that hold an item.
    static constexpr std::int32_t direct_rows = 1 << 16;

    bool direct() const { return rows_ <= direct_rows; }
    static std::uint64_t row_key(std::int32_t row) { return static_cast<std::uint32_t>(row); }
    std::vector<std::int32_t>& list_for(std::int32_t row);

    std::int32_t rows_;
    std::int32_t cols_;
    bool usable_;
    // On higher maps, only rows that hold an item have a list, so that the
    // index needs memory for its items only, whatever the height of the map.
    cell_table<std::size_t> list_of_row_;
    std::vector<std::vector<std::int32_t>> lists_;
    std::vector<std::int32_t> none_;
};

} // namespace vorlith
