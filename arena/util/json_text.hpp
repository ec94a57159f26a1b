#pragma once

// JSON string literals for text the arena writes by hand.

#include <string>
#include <string_view>

namespace arena::json {

// Appends a JSON string literal for text, escaping what JSON requires. Other
// bytes pass through as they are, so that a bot's own bytes reach a log or a
// replay unchanged.
void append_string(std::string& out, std::string_view text);
std::string quote(std::string_view text);

} // namespace arena::json
