#pragma once

#include <string_view>

namespace game {

// The text of an input line ends at its first zero byte, as a C string would:
// that is what the echo shows and what the block endings and settings keys
// are compared with.
inline std::string_view text_of(std::string_view line) {
    return line.substr(0, line.find('\0'));
}

} // namespace game
