#pragma once

// The bot's two text files in the working directory: the trace "log.txt" and
// the input echo "log_str.txt". Every record is written through an opening
// of its own, so that a record is on disk before the bot goes on. A file that
// cannot be opened costs its record and one warning on standard error; the
// game goes on.

#include <cstdio>
#include <memory>
#include <string_view>

namespace game::trace {

inline constexpr const char* trace_file = "log.txt";
inline constexpr const char* echo_file = "log_str.txt";

struct file_closer {
    bool file_uses_shared_buffer = false;
    void operator()(std::FILE* file) const;
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Opens `name` in `mode` ("a" or "w"); an empty handle, after a first-time
// warning for that file, when it cannot be opened.
file_handle open(const char* name, const char* mode);

// Appends one formatted record to "log.txt".
[[gnu::format(printf, 1, 2)]] void record(const char* format, ...);

// Appends one input line to "log_str.txt", up to its first zero byte, and a
// newline.
void echo(std::string_view line);

// Forgets which files were already warned about, as at program start.
void reset_warnings();

} // namespace game::trace
