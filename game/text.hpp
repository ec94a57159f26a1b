#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace game {

// Room for any 32-bit value in decimal, its sign included.
inline constexpr std::size_t decimal_digits = 11;

// `value` in decimal, as "%d" writes it, at the end of `digits`.
inline std::string_view decimal(std::int32_t value, char (&digits)[decimal_digits]) {
    char* const end = digits + decimal_digits;
    char* first = end;
    // In unsigned arithmetic, so that the lowest value has a magnitude too.
    std::uint32_t magnitude =
        value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        *--first = static_cast<char>('0' + magnitude % 10U);
        magnitude /= 10U;
    } while (magnitude != 0U);
    if (value < 0) {
        *--first = '-';
    }
    return {first, static_cast<std::size_t>(end - first)};
}

// The text of an input line ends at its first zero byte, as a C string would:
// that is what the echo shows and what the block endings and settings keys
// are compared with.
inline std::string_view text_of(std::string_view line) {
    return line.substr(0, line.find('\0'));
}

} // namespace game
