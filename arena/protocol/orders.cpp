// The reading of a bot's answer lines; see orders.hpp.

#include "protocol/orders.hpp"

#include <charconv>
#include <string_view>
#include <vector>

namespace arena {

// No field is ever empty, and a line of blanks gives none: "o  1 2\r" becomes "o", "1" and "2".
// The views are good only as long as the line's characters are.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", pos);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = line.find_first_of(" \t\r", start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        fields.push_back(line.substr(start, end - start));
        // end lies past start, so each round moves forward and the loop ends.
        pos = end;
    }
    return fields;
}

namespace {

// False unless the number fills the whole text and fits a long long, so "4x", "+4" and an empty
// text fail; "-4" passes.
bool read_integer(std::string_view text, long long& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace

bool is_go_line(std::string_view line) {
    constexpr std::string_view kBlanks = " \t\r";
    const std::size_t start = line.find_first_not_of(kBlanks);
    // Two characters must remain from start on, or reading line[start + 1] below would run past
    // the end.
    if (start == std::string_view::npos || line.size() - start < 2) {
        return false;
    }
    const char g = line[start];
    const char o = line[start + 1];
    // Only blanks may follow the two letters: " GO\r" is accepted, "gone" and "go 1" are not.
    return (g == 'g' || g == 'G') && (o == 'o' || o == 'O') &&
           line.find_first_not_of(kBlanks, start + 2) == std::string_view::npos;
}

ParsedLine parse_answer_line(std::string_view line) {
    if (is_go_line(line)) {
        return GoLine{};
    }
    const std::vector<std::string_view> fields = split_fields(line);
    if (fields.empty()) {
        return BlankLine{};
    }
    const std::string_view first = fields[0];
    if (first != "o" && first != "O") {
        return BadLine{"not an order (an order is \"o ROW COL DIRECTION\")"};
    }
    // Checked before any field past the first is touched, which makes the indexes 1 to 3 below
    // valid.
    if (fields.size() != 4) {
        return BadLine{"an order has 4 fields, this line has " + std::to_string(fields.size())};
    }
    OrderLine order{};
    // Only the form is checked; negative or very large numbers pass on in the order.
    if (!read_integer(fields[1], order.row) || !read_integer(fields[2], order.col)) {
        return BadLine{"row and column must be whole numbers"};
    }
    const auto direction =
        fields[3].size() == 1 ? direction_from_letter(fields[3][0]) : std::nullopt;
    if (!direction) {
        return BadLine{"the direction must be n, s, e or w"};
    }
    order.direction = *direction;
    return order;
}

} // namespace arena
