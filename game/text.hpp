#pragma once

// Small text helpers of the hot paths: 32-bit numbers written in decimal
// without a format, and an input line read as the C string it holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace game {

// Room for any 32-bit value in decimal, its sign included.
inline constexpr std::size_t decimal_digits = 11;

namespace detail {

// "00" to "99": two digits are written per step.
inline constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

inline std::size_t digit_count(std::uint32_t magnitude) {
    std::size_t digits = 1;
    for (std::uint32_t bound = 10U; digits < 10 && magnitude >= bound; bound *= 10U) {
        ++digits;
    }
    return digits;
}

} // namespace detail

// Writes `value` in decimal at `at`, as "%d" writes it, and returns the end;
// at most `decimal_digits` bytes.
inline char* put_decimal(char* at, std::int32_t value) {
    // In unsigned arithmetic, so that the lowest value has a magnitude too.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *at++ = '-';
        magnitude = 0U - magnitude;
    }
    char* const end = at + detail::digit_count(magnitude);
    char* digit = end;
    while (magnitude >= 100U) {
        digit -= 2;
        std::memcpy(digit, &detail::digit_pairs[std::size_t{2} * (magnitude % 100U)], 2);
        magnitude /= 100U;
    }
    if (magnitude >= 10U) {
        std::memcpy(digit - 2, &detail::digit_pairs[std::size_t{2} * magnitude], 2);
    } else {
        digit[-1] = static_cast<char>('0' + magnitude);
    }
    return end;
}

// The text of an input line ends at its first zero byte, as a C string would:
// that is what the echo shows and what the block endings and settings keys
// are compared with.
inline std::string_view text_of(std::string_view line) {
    return line.substr(0, line.find('\0'));
}

} // namespace game
