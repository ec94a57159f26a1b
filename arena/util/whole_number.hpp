#pragma once

// Whole numbers read from text the arena wrote itself (a step's arguments, a
// file of the system), where a number that does not read is a fault to report
// and never a zero.

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace arena {

// The number that the whole text writes in decimal, if it fits T; nothing for
// an empty text, another character or a number out of T's range.
template <std::integral T> std::optional<T> whole_number(std::string_view text) {
    T value{};
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace arena
