// The writer of hand-built JSON: commas at every level, line breaks only where
// asked, strings escaped, absent values as null.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "util/json_writer.hpp"

namespace arena::test {
namespace {

TEST(JsonWriter, PlacesCommasAtEveryLevelAndLineBreaksOnlyWhereAsked) {
    std::string text;
    json::Writer out(text);
    out.begin_object().member("a", 1);
    out.line_break().key("list").begin_array();
    out.begin_array().end_array();
    out.begin_object().end_object();
    out.line_break().begin_array().value(-7).value(std::optional<long>()).end_array();
    out.line_break().value(std::optional<long>(3));
    out.end_array();
    out.key("empty").begin_array().end_array();
    out.member("t", true).member("x", "q\"\\\n\t\x01").end_object();
    EXPECT_EQ(text, "{\"a\":1,\n\"list\":[[],{},\n[-7,null],\n3],\"empty\":[],\"t\":true,"
                    "\"x\":\"q\\\"\\\\\\n\\t\\u0001\"}");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequiresAndKeepsOtherBytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"\"", "\"\\\"\""},
        {"a\rb\x1f", "\"a\\rb\\u001f\""},
        {"\xC3\xA9 / <", "\"\xC3\xA9 / <\""},
    };
    for (const auto& [raw, written] : cases) {
        std::string text;
        json::Writer(text).value(raw);
        EXPECT_EQ(text, written) << raw;
    }
}

} // namespace
} // namespace arena::test
