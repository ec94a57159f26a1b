#pragma once

// The items of a list grouped by the row of their cell, so that a search for
// the nearest cell can visit the rows nearest to its starting cell first and
// stop as soon as farther rows cannot hold a nearer cell. Kept in order of
// column, a row is searched from the columns nearest to the starting cell
// outward as well; that order costs a shift of the row's entries whenever an
// item is added or moves. Items can be added, removed and moved as the list
// changes during a turn.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/ants.hpp"
#include "game/cell_table.hpp"

namespace vorlith {

class row_index {
public:
    // An index of cells of a map `rows` high and `cols` wide, each row in
    // order of column or not.
    row_index(std::int32_t rows, std::int32_t cols, bool by_column);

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

    // Calls `visit(item)` for the items in `row` whose column is at most
    // `reach()` columns away from `col` on the wrapped map, nearest columns
    // first in a row kept by column, and perhaps for others too; `reach` may
    // shrink as the visits go on. `col` lies on the map.
    template <typename Reach, typename Visit>
    void each_near_column(std::int32_t row, std::int32_t col, Reach reach, Visit visit) const {
        const std::vector<entry>& entries = in_row(row);
        // A row of a few entries is quicker visited whole than searched.
        if (!by_column_ || entries.size() <= few) {
            for (const entry& e : entries) {
                visit(e.item);
            }
            return;
        }
        search_near_column(entries, col, reach, visit);
    }

private:
    struct entry {
        std::int32_t col;
        std::int32_t item;
    };

    static constexpr std::size_t few = 8;

    // Walks a row kept by column outward from `col`: to the right (columns
    // from `col` on, round the edge), then to the left (columns before it,
    // round the other edge), each while the distance along the row is within
    // reach, and each entry once.
    template <typename Reach, typename Visit>
    void search_near_column(const std::vector<entry>& entries, std::int32_t col, Reach reach,
                            Visit visit) const {
        const std::size_t count = entries.size();
        // The first entry from `col` on; past the last one, the row goes on
        // round the edge with the first.
        auto first_right = static_cast<std::size_t>(
            std::lower_bound(entries.begin(), entries.end(), col,
                             [](const entry& e, std::int32_t wanted) { return e.col < wanted; }) -
            entries.begin());
        first_right = first_right == count ? 0 : first_right;
        std::size_t seen = 0;
        for (std::size_t k = first_right; seen < count; ++seen) {
            const entry& e = entries[k];
            const std::int32_t ahead = e.col >= col ? e.col - col : e.col - col + cols_;
            if (ahead > reach()) {
                break;
            }
            visit(e.item);
            k = k + 1 == count ? 0 : k + 1;
        }
        for (std::size_t k = first_right == 0 ? count - 1 : first_right - 1; seen < count; ++seen) {
            const entry& e = entries[k];
            const std::int32_t behind = col >= e.col ? col - e.col : col - e.col + cols_;
            if (behind > reach()) {
                break;
            }
            visit(e.item);
            k = k == 0 ? count - 1 : k - 1;
        }
    }

    // Up to this height every row has its list, found without a lookup;
    // higher maps give lists only to the rows that hold an item.
    static constexpr std::int32_t direct_rows = 1 << 16;

    bool direct() const { return rows_ <= direct_rows; }
    static std::uint64_t row_key(std::int32_t row) { return static_cast<std::uint32_t>(row); }
    const std::vector<entry>& in_row(std::int32_t row) const {
        if (direct()) {
            return lists_[static_cast<std::size_t>(row)];
        }
        const std::size_t* list = list_of_row_.find(row_key(row));
        return list == nullptr ? none_ : lists_[*list];
    }
    std::vector<entry>& list_for(std::int32_t row);
    entry* find(std::int32_t item, game::position cell);

    std::int32_t rows_;
    std::int32_t cols_;
    bool by_column_;
    bool usable_;
    // On higher maps, only rows that hold an item have a list, so that the
    // index needs memory for its items only, whatever the height of the map.
    game::cell_table<std::size_t> list_of_row_;
    std::vector<std::vector<entry>> lists_;
    std::vector<entry> none_;
};

// The items of a list kept by bands of whole rows, `height()` rows each (the
// last band may be lower), in order of column within a band. With few cells
// on a large map, a band holds some of them where a row would hold none or
// one, so that a search outward from a cell looks at a few bands instead of
// many rows.
class row_bands {
public:
    // Bands for about `expected` items on a map `rows` high and `cols` wide:
    // about as high as such items lie apart.
    row_bands(std::size_t expected, std::int32_t rows, std::int32_t cols);

    const row_index& index() const { return index_; }
    std::int32_t height() const { return height_; }

    void add(std::int32_t item, game::position cell) { index_.add(item, band_of(cell)); }

    // The band of a cell on the map, as a cell of the index; a cell off the
    // map stays off it, so that the index knows it cannot serve.
    game::position band_of(game::position cell) const {
        const bool on_map = cell.row >= 0 && cell.row < rows_;
        return {on_map ? cell.row / height_ : -1, cell.col};
    }

    // At most the fewest rows between a row of one band and a row of a band
    // `gap` bands away from it on the wrapped map (gap at most half the
    // number of bands): the bands between are whole but for the last one,
    // which may lie between.
    std::int32_t fewest_rows(std::int32_t gap) const {
        return gap == 0 ? 0 : (gap - 1) * height_ + 1 - missing_;
    }

private:
    std::int32_t rows_;
    std::int32_t height_;
    // Rows that the last band lacks of a whole band.
    std::int32_t missing_;
    row_index index_;
};

} // namespace vorlith
