#pragma once

// Text laid out by a printf format, at whatever length it takes: numbers in
// the arena's tables and files ("%.1f ms", "%+.0f"), never cut short by a
// buffer that turned out too small; and moments in local time.

#include <ctime>
#include <string>

namespace arena {

// The format's text; a format the C library cannot lay out (an encoding
// error) throws std::logic_error, as it is a fault of the caller.
[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...);

// The moment in local time, laid out by a strftime format that makes some
// text ("%Y-%m-%d %H:%M"); std::logic_error when it makes none, or none
// within 256 bytes.
std::string format_local_time(const char* format, std::time_t when);

} // namespace arena
