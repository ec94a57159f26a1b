#pragma once

// The bot's two text files in the working directory: the trace "log.txt" and
// the input echo "log_str.txt". Every record is written through an opening
// of its own and leaves in a single write, so that a record is on disk before
// the bot goes on and a bot killed at any moment leaves whole records behind.
// A file that cannot be opened or written costs its record and one warning on
// standard error; the game goes on. The bot never waits for a file: one whose
// opening or write would block (a FIFO, say) counts as one that cannot be
// written.

#include <string>
#include <string_view>

namespace game::trace {

inline constexpr const char* trace_file = "log.txt";
inline constexpr const char* echo_file = "log_str.txt";

// Opens `name` for appending (or emptied, with `truncate`), writes `text` and
// closes the file again.
void write_record(const char* name, std::string_view text, bool truncate = false);

// Appends one formatted record to "log.txt".
[[gnu::format(printf, 1, 2)]] void record(const char* format, ...);

// Appends a formatted record to `text`, for records that are assembled from
// several parts before they are written.
[[gnu::format(printf, 2, 3)]] void append_formatted(std::string& text, const char* format, ...);

// Appends one input line to "log_str.txt", up to its first zero byte, and a
// newline.
void echo(std::string_view line);

// Forgets which files were already warned about, as at program start.
void reset_warnings();

} // namespace game::trace
