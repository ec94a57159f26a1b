#pragma once

// The lines of a bot's answer as the arena reads them: orders, go, blank
// lines, and why any other line is no order.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "map/geometry.hpp"

namespace arena {

struct OrderLine {
    long long row;
    long long col;
    Direction direction;
};

struct GoLine {};
struct BlankLine {};

// Why a line is not an order, in words.
struct BadLine {
    std::string reason;
};

using ParsedLine = std::variant<OrderLine, GoLine, BlankLine, BadLine>;

// The fields of a line a bot wrote: the runs of characters between blanks,
// tabs and carriage returns, as views into the line.
std::vector<std::string_view> split_fields(std::string_view line);

// Reads one line of a bot's answer: "o r c d" with any case and any run of
// blanks between the fields, "go", or a blank line.
ParsedLine parse_answer_line(std::string_view line);

// Whether parse_answer_line reads the line as "go", found without taking the
// line apart: the exchange asks it of every line a bot sends.
bool is_go_line(std::string_view line);

} // namespace arena
