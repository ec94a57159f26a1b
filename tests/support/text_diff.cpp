// The first differing line of two texts; see text_diff.hpp.

#include "tests/support/text_diff.hpp"

#include <sstream>
#include <vector>

namespace support {

namespace {

// Finds where two texts part and words a message about it. Both are cut into views that keep their
// newlines, compared line by line from the start, and the lines at the first mismatch are shown
// escaped. The views point into the caller's texts, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

} // namespace

std::string printable(std::string_view bytes) {
    std::string shown;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that a literal "\x0A" in the text cannot be
        // mistaken for a newline.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += c;
        } else {
            constexpr std::string_view hex = "0123456789ABCDEF";
            shown += "\\x";
            // High half first: a newline, byte 10, gives 0 and A, so "\x0A".
            shown += hex[byte >> 4U];
            shown += hex[byte & 0xFU];
        }
    }
    return shown;
}

std::string first_difference(std::string_view expected, std::string_view actual) {
    const auto expected_lines = lines_of(expected);
    const auto actual_lines = lines_of(actual);
    std::size_t index = 0;
    while (index < expected_lines.size() && index < actual_lines.size() &&
           expected_lines[index] == actual_lines[index]) {
        ++index;
    }
    const auto shown = [index](const std::vector<std::string_view>& lines) {
        // A side that has run out of lines gets the unquoted marker; equal texts show it on both
        // sides.
        return index < lines.size() ? "\"" + printable(lines[index]) + "\""
                                    : std::string("(end of file)");
    };
    std::ostringstream message;
    message << "first difference at line " << index + 1 << "\n  expected: " << shown(expected_lines)
            << "\n  actual:   " << shown(actual_lines) << "\n  (" << expected.size()
            << " bytes expected, " << actual.size() << " bytes produced)";
    return message.str();
}

} // namespace support
