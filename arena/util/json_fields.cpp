// The checked reading of JSON fields; see json_fields.hpp.

#include "util/json_fields.hpp"

#include <utility>

namespace arena::json {

using Json = nlohmann::ordered_json;

// Reads members of a JSON object, checking the kind and range of a value before handing it out.
// Each typed reader fetches its member through get, tests it, and throws a FieldError that joins
// the dotted path with what kind_of says was found. A list of strings is read the same way, on top
// of array.
std::string kind_of(const Json& value) {
    // type_name says "number" for whole and fractional values alike, so a refused 1.5 needs its
    // own wording.
    if (value.is_number_float()) {
        return "a number with a fraction or exponent";
    }
    return std::string("a") + (value.is_object() || value.is_array() ? "n " : " ") +
           value.type_name();
}

Fields::Fields(const Json& object, std::string path) : object_(object), path_(std::move(path)) {
    if (!object_.is_object()) {
        throw FieldError(path_.empty() ? "the document" : path_,
                         "expected an object, found " + kind_of(object_));
    }
}

std::string Fields::path_of(const std::string& key) const {
    return path_.empty() ? key : path_ + "." + key;
}

// A member holding null counts as present and is returned; the reference points into the document
// given to the constructor.
const Json& Fields::get(const std::string& key) const {
    const auto found = object_.find(key);
    if (found == object_.end()) {
        throw FieldError(path_of(key), "missing");
    }
    return *found;
}

std::string Fields::text(const std::string& key) const {
    const Json& value = get(key);
    if (!value.is_string()) {
        throw FieldError(path_of(key), "expected a string, found " + kind_of(value));
    }
    return value.get<std::string>();
}

std::int64_t Fields::integer(const std::string& key, std::int64_t low, std::int64_t high) const {
    const Json& value = get(key);
    if (!value.is_number_integer()) {
        throw FieldError(path_of(key), "expected a whole number, found " + kind_of(value));
    }
    // An unsigned value above the signed range is out of every range used here.
    const bool too_large =
        value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(high < 0 ? 0 : high);
    // Converting 9223372036854775808 to the signed type would give a negative number that might
    // pass the range test, so high stands in and too_large alone forces the error. The message
    // still prints the original through dump.
    const std::int64_t number = too_large ? high : value.get<std::int64_t>();
    if (too_large || number < low || number > high) {
        throw FieldError(path_of(key), value.dump() + " is not within " + std::to_string(low) +
                                           " to " + std::to_string(high));
    }
    return number;
}

const Json& Fields::array(const std::string& key) const {
    const Json& value = get(key);
    if (!value.is_array()) {
        throw FieldError(path_of(key), "expected an array, found " + kind_of(value));
    }
    return value;
}

std::vector<std::string> Fields::texts(const std::string& key) const {
    std::vector<std::string> texts;
    const Json& values = array(key);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i].is_string()) {
            // The index joins the path: a bad second element of "maps" is reported as maps[1].
            throw FieldError(path_of(key) + "[" + std::to_string(i) + "]",
                             "expected a string, found " + kind_of(values[i]));
        }
        texts.push_back(values[i].get<std::string>());
    }
    return texts;
}

} // namespace arena::json
