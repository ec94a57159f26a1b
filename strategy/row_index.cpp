// Items grouped by row for nearest-cell searches; see row_index.hpp.

#include "strategy/row_index.hpp"

#include <algorithm>
#include <cmath>

namespace vorlith {

// A map without rows or columns starts out unusable, and adding or moving an item off the map
// clears the flag for good. Searches then have to walk their full list instead.
row_index::row_index(std::int32_t rows, std::int32_t cols, bool by_column)
    : rows_(rows), cols_(cols), by_column_(by_column), usable_(rows >= 1 && cols >= 1) {
    if (usable_ && direct()) {
        lists_.resize(static_cast<std::size_t>(rows));
    }
}

// Without direct lists, a row gets its list on first use. Creating one may reallocate lists_, so a
// reference returned earlier holds only until another row's list is created.
std::vector<row_index::entry>& row_index::list_for(std::int32_t row) {
    if (direct()) {
        return lists_[static_cast<std::size_t>(row)];
    }
    bool added = false;
    const std::size_t list = list_of_row_.insert(row_key(row), lists_.size(), added);
    if (added) {
        lists_.emplace_back();
    }
    return lists_[list];
}

void row_index::add(std::int32_t item, game::position cell) {
    usable_ = usable_ && on_map(cell);
    if (!usable_) {
        return;
    }
    std::vector<entry>& entries = list_for(cell.row);
    if (!by_column_) {
        entries.push_back({cell.col, item});
        return;
    }
    // Searching for the upper bound puts an item after those already in its column, so equal
    // columns keep the order of adding.
    const auto at = std::upper_bound(entries.begin(), entries.end(), cell.col,
                                     [](std::int32_t col, const entry& e) { return col < e.col; });
    entries.insert(at, {cell.col, item});
}

row_index::entry* row_index::find(std::int32_t item, game::position cell) {
    std::vector<entry>& entries = list_for(cell.row);
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [item](const entry& e) { return e.item == item; });
    return at == entries.end() ? nullptr : &*at;
}

void row_index::remove(std::int32_t item, game::position cell) {
    if (!usable_) {
        return;
    }
    std::vector<entry>& entries = list_for(cell.row);
    // This looks up the same row again, whose list exists by now, so the reference above stays
    // valid.
    entry* const found = find(item, cell);
    if (found == nullptr) {
        return;
    }
    if (by_column_) {
        entries.erase(entries.begin() + (found - entries.data()));
    } else {
        *found = entries.back();
        // Order does not matter here, so the last entry fills the gap and nothing is shifted.
        entries.pop_back();
    }
}

void row_index::move(std::int32_t item, game::position from, game::position to) {
    // A list in column order needs the item reinserted even within its row, or its order would
    // break.
    if (by_column_ || from.row != to.row) {
        remove(item, from);
        add(item, to);
        return;
    }
    // Along a row out of column order, only the column changes.
    usable_ = usable_ && on_map(to);
    if (entry* const found = usable_ ? find(item, from) : nullptr) {
        found->col = to.col;
    }
}

namespace {

// The height is the average spacing of the items: 16 expected on 50 by 128 cells give sqrt(6400 /
// 16) = 20 rows. Expecting none counts as one, which avoids a division by zero.
std::int32_t band_height(std::size_t expected, std::int32_t rows, std::int32_t cols) {
    if (rows < 1 || cols < 1) {
        return 1;
    }
    const double spacing = std::sqrt(static_cast<double>(rows) * static_cast<double>(cols) /
                                     static_cast<double>(std::max<std::size_t>(expected, 1)));
    // Clamped while a double, so that the conversion is always defined.
    return static_cast<std::int32_t>(std::clamp(spacing, 1.0, static_cast<double>(rows)));
}

// Rounds up, so a partial last band counts: 50 rows in bands of 20 make 3.
std::int32_t band_count(std::int32_t rows, std::int32_t height) {
    return rows / height + (rows % height != 0 ? 1 : 0);
}

} // namespace

// missing_ is what the last band lacks to full height, here 3 * 20 - 50 = 10 rows. It and index_
// read height_, which must therefore be declared before them.
row_bands::row_bands(std::size_t expected, std::int32_t rows, std::int32_t cols)
    : rows_(rows), height_(band_height(expected, rows, cols)),
      missing_(band_count(rows, height_) * height_ - rows),
      index_(band_count(rows, height_), cols, true) {}

} // namespace vorlith
