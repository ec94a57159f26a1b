#pragma once

// Text laid out by a printf format, at whatever length it takes: numbers in
// the arena's tables and files ("%.1f ms", "%+.0f"), never cut short by a
// buffer that turned out too small.

#include <string>

namespace arena {

// The format's text; a format the C library cannot lay out (an encoding
// error) throws std::logic_error, as it is a fault of the caller.
[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...);

} // namespace arena
