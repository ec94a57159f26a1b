#pragma once

// Comma-separated values for spreadsheets: a field is quoted when it holds a
// comma, a double quote or a line break, its quotes doubled.

#include <string>
#include <string_view>
#include <vector>

namespace arena {

std::string csv_field(std::string_view text);

// The fields as one line, ended by a line feed.
std::string csv_line(const std::vector<std::string>& fields);

} // namespace arena
