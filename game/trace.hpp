#pragma once

// The bot's two text files in the working directory: the trace "log.txt" and
// the input echo "log_str.txt". Every record is written through an opening
// of its own and leaves in a single write, so that a record is on disk before
// the bot goes on and a bot killed at any moment leaves whole records behind.
// A file that cannot be opened or written costs its record and one warning on
// standard error; the game goes on. The bot never waits for a file: one whose
// opening or write would block (a FIFO, say) counts as one that cannot be
// written.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "game/text.hpp"

namespace game::trace {

inline constexpr const char* trace_file = "log.txt";
inline constexpr const char* echo_file = "log_str.txt";

// Opens `name` for appending (or emptied, with `truncate`), writes `text` and
// closes the file again.
void write_record(const char* name, std::string_view text, bool truncate = false);

namespace detail {

// The most bytes a piece of a record can take. A record is made of string
// literals, 32-bit numbers (written as "%d" writes them) and single bytes;
// any other piece does not compile.
template <typename Piece> struct room_of;
template <std::size_t N> struct room_of<char[N]> { static constexpr std::size_t value = N - 1; };
template <> struct room_of<std::int32_t> { static constexpr std::size_t value = decimal_digits; };
template <> struct room_of<char> { static constexpr std::size_t value = 1; };

template <std::size_t N> char* put(char* at, const char (&literal)[N]) {
    std::memcpy(at, literal, N - 1);
    return at + (N - 1);
}
inline char* put(char* at, std::int32_t value) {
    return put_decimal(at, value);
}
inline char* put(char* at, char byte) {
    *at = byte;
    return at + 1;
}

// Writes the pieces one after the other into `out`, which has room for the
// longest text they can make, and returns the length.
template <typename... Pieces> std::size_t put_all(char* out, const Pieces&... pieces) {
    char* at = out;
    ((at = put(at, pieces)), ...);
    return static_cast<std::size_t>(at - out);
}

template <typename... Pieces>
inline constexpr std::size_t room_for = (room_of<Pieces>::value + ... + 0);

} // namespace detail

// Appends one record to "log.txt", made of `pieces` (string literals, 32-bit
// numbers and single bytes). It is put together on the stack: its longest
// length is known when it is compiled.
template <typename... Pieces> void record(const Pieces&... pieces) {
    char text[detail::room_for<Pieces...> + 1];
    write_record(trace_file, {text, detail::put_all(text, pieces...)});
}

// Appends the same pieces to `text`, for records that are assembled from
// several parts before they are written.
template <typename... Pieces> void append(std::string& text, const Pieces&... pieces) {
    char piece_text[detail::room_for<Pieces...> + 1];
    text.append(piece_text, detail::put_all(piece_text, pieces...));
}

// Appends one input line, which ends in its newline, to "log_str.txt": the
// line's text up to its first zero byte, and a newline.
void echo(std::string_view line_and_newline);

// Forgets which files were already warned about, as at program start.
void reset_warnings();

} // namespace game::trace
