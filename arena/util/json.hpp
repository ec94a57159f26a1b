#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arena::json {

// Appends a JSON string literal for text, escaping what JSON requires.
void append_string(std::string& out, std::string_view text);
std::string quote(std::string_view text);

struct Member;

// A parsed JSON document, read back by the tournament collector and the tests.
struct Value {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::vector<Member> members;

    bool is_null() const { return kind == Kind::null; }
    // The member named key, or nullptr when this is not an object or has none.
    const Value* find(std::string_view key) const;
    // The member named key; a null value when it is missing.
    const Value& operator[](std::string_view key) const;
    long long as_int() const { return static_cast<long long>(number); }
};

struct Member {
    std::string name;
    Value value;
};

// Parses one JSON document; on failure returns nothing and sets error to the
// byte offset and what is wrong.
std::optional<Value> parse(std::string_view text, std::string& error);

} // namespace arena::json
