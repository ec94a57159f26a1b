// JSON string literals; see json_text.hpp.

#include "util/json_text.hpp"

namespace arena::json {

namespace {

bool needs_escape(char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

void append_escaped(std::string& out, char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default: {
        // Only bytes below 0x20 are left: two hexadecimal digits of four.
        constexpr std::string_view digits = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(c);
        out += "\\u00";
        out += digits[byte >> 4U];
        out += digits[byte & 0xFU];
    }
    }
}

} // namespace

void append_string(std::string& out, std::string_view text) {
    out += '"';
    // Runs of bytes that need no escape, which is nearly all of them, are
    // copied whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (needs_escape(text[i])) {
            out.append(text.data() + run, i - run);
            append_escaped(out, text[i]);
            run = i + 1;
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

std::string quote(std::string_view text) {
    std::string out;
    append_string(out, text);
    return out;
}

} // namespace arena::json
