/*
 * Writes text as JSON string literals, and reads a JSON document into a tree of Value objects
 * whose members can be looked up by name. Reading is recursive descent: parse() sets up a Parser
 * for one text, parse_value() picks a reader by the first character, and arrays and objects call
 * it again for what they hold. The readers share one position, which only moves forward. The first
 * failure records its message and offset, and false travels up through every caller until
 * document() turns it into an empty result.
 */
#include "util/json.hpp"

#include <charconv>
#include <cstdio>

namespace arena::json {

void append_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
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
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

std::string quote(std::string_view text) {
    std::string out;
    append_string(out, text);
    return out;
}

// Searches in document order, so the first of several members with one name wins. The pointer
// leads into members and holds only while they are unchanged.
const Value* Value::find(std::string_view key) const {
    if (kind != Kind::object) {
        return nullptr;
    }
    for (const auto& [name, value] : members) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

// Never fails: a missing key, or a value that is not an object, gives one shared default Value.
// Lookups can therefore be chained, as in v["a"]["b"], without a test at each step. Where a
// missing member matters, find() tells.
const Value& Value::operator[](std::string_view key) const {
    static const Value null_value;
    const Value* found = find(key);
    return found ? *found : null_value;
}

namespace {

// Nesting deeper than this is refused instead of recursing without bound.
constexpr int kMaxDepth = 64;

// Holds only a view, so the text must outlive the parser. The position starts at 0 and is never
// reset: one parser reads one document.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<Value> document(std::string& error) {
        Value value;
        if (!parse_value(value, 0)) {
            error = error_;
            return std::nullopt;
        }
        // A value may end before the text does. For "1 2" the position is 2 after the blank while
        // the size is 3, and the document is refused at offset 2.
        skip_blanks();
        if (pos_ != text_.size()) {
            error = "offset " + std::to_string(pos_) + ": text after the document";
            return std::nullopt;
        }
        return value;
    }

private:
    // Returns false so that a reader can record the error and give up in one statement.
    bool fail(const char* what) {
        error_ = "offset " + std::to_string(pos_) + ": " + what;
        return false;
    }

    void skip_blanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                       text_[pos_] == '\r' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }

    bool literal(std::string_view word) {
        // substr stops at the end of the text, so a word cut short compares unequal instead of
        // being read past the end.
        if (text_.substr(pos_, word.size()) != word) {
            return fail("unknown literal");
        }
        pos_ += word.size();
        return true;
    }

    bool parse_value(Value& value, int depth) {
        // The document itself has depth 0 and each array or object adds one: a value at depth 64
        // is still read, one at 65 is refused.
        if (depth > kMaxDepth) {
            return fail("nesting too deep");
        }
        skip_blanks();
        if (pos_ >= text_.size()) {
            return fail("unexpected end");
        }
        const char c = text_[pos_];
        if (c == '{') {
            return parse_object(value, depth);
        }
        if (c == '[') {
            return parse_array(value, depth);
        }
        if (c == '"') {
            value.kind = Value::Kind::string;
            return parse_string(value.text);
        }
        if (c == 't') {
            value.kind = Value::Kind::boolean;
            value.boolean = true;
            return literal("true");
        }
        if (c == 'f') {
            value.kind = Value::Kind::boolean;
            return literal("false");
        }
        // Every caller passes a fresh Value, so null only has to be stepped over.
        if (c == 'n') {
            return literal("null");
        }
        return parse_number(value);
    }

    // Takes the longest run of characters a number may hold, then requires from_chars to use all
    // of it: "1-2" is refused because conversion stops after the 1. So are a leading plus, which
    // from_chars does not accept, and 1e999, which a double cannot hold. An empty run means that
    // no value starts here at all.
    bool parse_number(Value& value) {
        std::size_t end = pos_;
        while (end < text_.size() &&
               std::string_view("+-0123456789.eE").find(text_[end]) != std::string_view::npos) {
            ++end;
        }
        double number = 0;
        const auto result = std::from_chars(text_.data() + pos_, text_.data() + end, number);
        if (result.ec != std::errc() || result.ptr != text_.data() + end || end == pos_) {
            return fail("bad number");
        }
        value.kind = Value::Kind::number;
        value.number = number;
        pos_ = end;
        return true;
    }

    // Splits the code into groups of six bits from the right: 0xE9 gives 3 and 0x29, written as
    // the bytes C3 A9.
    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Starts on the opening quote and leaves the position just past the closing one. Text is
    // appended, so out should come in empty.
    bool parse_string(std::string& out) {
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) {
                // Leaves the loop, not a switch, and so reaches the unterminated string error.
                break;
            }
            const char escape = text_[pos_++];
            switch (escape) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                unsigned code = 0;
                const auto result = std::from_chars(
                    text_.data() + pos_, text_.data() + std::min(pos_ + 4, text_.size()), code, 16);
                // Exactly four digits must be used: conversion stops early at any other character,
                // or at the end of the text.
                if (result.ec != std::errc() || result.ptr != text_.data() + pos_ + 4) {
                    return fail("bad \\u escape");
                }
                pos_ += 4;
                append_utf8(out, code);
                break;
            }
            default:
                // Serves the escaped quote, backslash and slash; any other character also stands
                // for itself.
                out += escape;
            }
        }
        return fail("unterminated string");
    }

    bool parse_array(Value& value, int depth) {
        value.kind = Value::Kind::array;
        ++pos_;
        skip_blanks();
        // The empty array is settled here because the loop always expects a value. That also
        // refuses "[1,]", where the bracket after the comma is taken for a bad number.
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            // The element is made in place and then filled. The reference stays good, as deeper
            // calls add only to the element's own lists.
            value.items.emplace_back();
            if (!parse_value(value.items.back(), depth + 1)) {
                return false;
            }
            skip_blanks();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return fail("expected , or ]");
        }
    }

    bool parse_object(Value& value, int depth) {
        value.kind = Value::Kind::object;
        ++pos_;
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_blanks();
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                return fail("expected a member name");
            }
            std::string name;
            if (!parse_string(name)) {
                return false;
            }
            skip_blanks();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                return fail("expected :");
            }
            ++pos_;
            // Repeated names are all kept, in the order of the text.
            value.members.push_back(Member{std::move(name), Value{}});
            if (!parse_value(value.members.back().value, depth + 1)) {
                return false;
            }
            skip_blanks();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return fail("expected , or }");
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

} // namespace

// The error is set only on failure, so the caller should test the result and not the message.
std::optional<Value> parse(std::string_view text, std::string& error) {
    return Parser(text).document(error);
}

} // namespace arena::json
