#pragma once

// A streaming writer of JSON text for the files the arena builds by hand (the
// replay, the live trace), which are too large and too often written for a
// document tree: it places the commas between the members of objects and the
// elements of arrays and escapes strings, and puts line breaks only where its
// caller asks, so that a file keeps the layout its readers know.

#include <array>
#include <charconv>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/json_text.hpp"

namespace arena::json {

class Writer {
public:
    // Appends to out, which the writer does not own.
    explicit Writer(std::string& out) : out_(out) {}

    Writer& begin_object() { return open('{'); }
    Writer& end_object() { return close('}'); }
    Writer& begin_array() { return open('['); }
    Writer& end_array() { return close(']'); }

    // The name of the next member of the object being written.
    Writer& key(std::string_view name) {
        separate();
        append_string(out_, name);
        out_ += ':';
        after_key_ = true;
        return *this;
    }

    // The next value starts on a new line (after its comma, if any).
    Writer& line_break() {
        break_due_ = true;
        return *this;
    }

    Writer& value(std::string_view text) {
        separate();
        append_string(out_, text);
        return *this;
    }
    Writer& value(const char* text) { return value(std::string_view(text)); }
    Writer& value(const std::string& text) { return value(std::string_view(text)); }

    template <std::integral T>
    requires(!std::same_as<T, bool>) Writer& value(T number) {
        separate();
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
        out_.append(digits.data(), end);
        return *this;
    }

    template <typename Rep, typename Period> Writer& value(std::chrono::duration<Rep, Period> d) {
        return value(d.count());
    }

    Writer& value(bool truth) { return raw(truth ? "true" : "false"); }
    Writer& null() { return raw("null"); }

    // A value that may be absent, written as null when it is.
    template <typename T> Writer& value(const std::optional<T>& maybe) {
        return maybe ? value(*maybe) : null();
    }

    // A value already written as JSON text (a number in a chosen format).
    Writer& raw(std::string_view json_text) {
        separate();
        out_ += json_text;
        return *this;
    }

    // A member: key(name) and its value.
    template <typename T> Writer& member(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }

private:
    // A value or a key comes next at the current level: the comma after the
    // one before it and the line break asked for.
    void separate() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        const std::uint64_t bit = std::uint64_t{1} << depth_;
        if (started_ & bit) {
            out_ += ',';
        }
        started_ |= bit;
        if (break_due_) {
            out_ += '\n';
            break_due_ = false;
        }
    }

    Writer& open(char bracket) {
        if (depth_ + 1 >= 64) {
            throw std::logic_error("JSON nested more than 63 levels deep");
        }
        separate();
        out_ += bracket;
        ++depth_;
        started_ &= ~(std::uint64_t{1} << depth_);
        return *this;
    }

    Writer& close(char bracket) {
        out_ += bracket;
        --depth_;
        break_due_ = false;
        return *this;
    }

    std::string& out_;
    // Per nesting level (bit d for depth d): whether the array or object
    // there holds a value yet. The files written nest a few levels deep.
    std::uint64_t started_ = 0;
    unsigned depth_ = 0;
    bool after_key_ = false;
    bool break_due_ = false;
};

// A number the world keeps as -1 when there is none (a turn, a player, an
// index): written as null then.
inline std::optional<int> unless_negative(int value) {
    return value < 0 ? std::nullopt : std::optional<int>(value);
}

} // namespace arena::json
