#include "strategy/row_index.hpp"

#include <algorithm>

namespace vorlith {

row_index::row_index(std::int32_t rows, std::int32_t cols)
    : rows_(rows), cols_(cols), usable_(rows >= 1 && cols >= 1) {
    if (usable_ && direct()) {
        lists_.resize(static_cast<std::size_t>(rows));
    }
}

std::vector<std::int32_t>& row_index::list_for(std::int32_t row) {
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
    if (usable_) {
        list_for(cell.row).push_back(item);
    }
}

void row_index::remove(std::int32_t item, game::position cell) {
    if (!usable_) {
        return;
    }
    std::vector<std::int32_t>& items = list_for(cell.row);
    const auto at = std::find(items.begin(), items.end(), item);
    if (at != items.end()) {
        *at = items.back();
        items.pop_back();
    }
}

void row_index::move(std::int32_t item, game::position from, game::position to) {
    if (from.row != to.row) {
        remove(item, from);
        add(item, to);
    } else {
        usable_ = usable_ && on_map(to);
    }
}

} // namespace vorlith
