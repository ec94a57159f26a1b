// Comma-separated values: quoting a field and joining a line.
#include "util/csv.hpp"

namespace arena {

std::string csv_field(std::string_view text) {
    // A field with none of these four bytes goes out as it is, even an empty one; otherwise a"b,c
    // becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

std::string csv_line(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        // The comma goes before each field but the first, so no fields give just a line feed.
        line += (f ? "," : "") + csv_field(fields[f]);
    }
    return line + "\n";
}

} // namespace arena
