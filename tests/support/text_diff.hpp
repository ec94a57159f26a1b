#pragma once

// What a failed comparison of two texts shows: the first line where they
// part, each side with its unprintable bytes spelled out.

#include <string>
#include <string_view>

namespace support {

// The bytes of a line as text: printable ASCII as it is, every other byte
// (and the backslash) as \xHH.
std::string printable(std::string_view bytes);

// "first difference at line N", the expected and the actual line there (or
// "(end of file)"), and both sizes. Lines are cut after each newline, so that
// a missing final newline shows as a difference of the last line.
std::string first_difference(std::string_view expected, std::string_view actual);

} // namespace support
