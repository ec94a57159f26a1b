#pragma once

// The fields of the arena's JSON files. Read back, a document may come from
// anywhere (another machine, a damaged disk, a hand edit): each value is
// checked for its kind and range before it is taken, never converted, and a
// failure names the field by its path in the document.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.hpp"

namespace arena::json {

// A number that may be absent, written as null when it is. A fraction that
// is not finite (an estimate that does not exist) is absent too, as JSON has
// no such number.
template <typename T> nlohmann::ordered_json number_or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
inline nlohmann::ordered_json number_or_null(double value) {
    return number_or_null(std::isfinite(value) ? std::optional<double>(value) : std::nullopt);
}

// A field that is missing or wrong, named by its path in the document; the
// reader of the document puts the document's name before it.
class FieldError : public Error {
public:
    FieldError(const std::string& path, const std::string& what)
        : Error(ErrorKind::input, path + ": " + what) {}
};

// What a value is, for messages: "a string", "an array", "a number with a
// fraction or exponent".
std::string kind_of(const nlohmann::ordered_json& value);

// One object of a document and the path that names it in messages (empty for
// the document itself).
class Fields {
public:
    Fields(const nlohmann::ordered_json& object, std::string path);
    // It keeps a reference to the object: a temporary (a value converted from
    // another kind of document, say) would not outlive it.
    Fields(nlohmann::ordered_json&&, std::string) = delete;

    std::string path_of(const std::string& key) const;

    const nlohmann::ordered_json& get(const std::string& key) const;
    bool is_null(const std::string& key) const { return get(key).is_null(); }
    bool has(const std::string& key) const { return object_.contains(key); }

    std::string text(const std::string& key) const;
    // A whole number from low to high.
    std::int64_t integer(const std::string& key, std::int64_t low, std::int64_t high) const;
    int small_integer(const std::string& key, std::int64_t low, std::int64_t high) const {
        return static_cast<int>(integer(key, low, high));
    }
    const nlohmann::ordered_json& array(const std::string& key) const;
    // An array of strings.
    std::vector<std::string> texts(const std::string& key) const;

private:
    const nlohmann::ordered_json& object_;
    std::string path_;
};

} // namespace arena::json
