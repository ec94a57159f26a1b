#pragma once

// The median of a list of measurements, as the tables and results report it.

#include <algorithm>
#include <optional>
#include <vector>

namespace arena {

// The middle value once sorted, the upper of the two middle ones for an even
// count (so that it is always a value that was measured); nothing for an
// empty list.
template <typename T> std::optional<T> median(std::vector<T> values) {
    if (values.empty()) {
        return std::nullopt;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace arena
