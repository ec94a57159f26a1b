// Trace records are formatted as the C library's printf would format them.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "game/trace.hpp"

namespace {

template <typename... Args> void expect_like_printf(const char* format, Args... args) {
    char expected[512];
    std::snprintf(expected, sizeof expected, format, args...);
    std::string text = "before:";
    game::trace::append_formatted(text, format, args...);
    EXPECT_EQ(text, std::string("before:") + expected) << format;
}

TEST(TraceFormat, WritesWhatPrintfWrites) {
    expect_like_printf("%s", "");
    expect_like_printf("%s%s no conversion after", "", "");
    expect_like_printf("\nturn %d - MOVE a(%d): [%d,%d]->[%d,%d]", 17, 1234, 0, -1, INT_MAX,
                       INT_MIN);
    expect_like_printf("%i%i%d", 9, -10, 100);
    expect_like_printf("\nturn %d - a(%d)[%d,%d]: explorer[%d] -> %c", 1, 2, 3, 4, 5, 'W');
    expect_like_printf("%c|%c|%c", '\x80', '\xff', 'a');
    expect_like_printf("\nturn %d - %s a(%d)", 3, "AVOID OBSTACLE", 7);
    expect_like_printf("100%% of %d", 5);
    // Conversions the records never use are left to the C library.
    expect_like_printf("%5d|%-3d|%x|%05.1f|%s", 42, 7, 255, 2.5, "end");
}

} // namespace
