// Trace records are written as the C library's printf would write the same
// text with "%d" and "%c".

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "game/trace.hpp"

namespace {

// Gives the expected text through snprintf itself. The format must take exactly one int. The
// longest result here, "[-2147483648]", has 13 characters and fits the buffer with its terminator.
std::string printf_of(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST(TracePieces, NumbersAreWrittenAsPrintfWritesThem) {
    // The values sit on both sides of changes in digit count, such as 9 and 10, and end at
    // INT_MIN, whose magnitude does not fit in 32 signed bits.
    for (const std::int32_t value :
         {0,       7,       9,        10,       42,         99,          100,         101,
          999,     1000,    9999,     10000,    65535,      99999,       100000,      999999,
          1000000, 9999999, 10000000, 99999999, 100000000,  999999999,   1000000000,  INT_MAX,
          -1,      -9,      -10,      -100,     -999999999, -1000000000, INT_MIN + 1, INT_MIN}) {
        // Starting with some text shows that append adds to what is there and does not replace it.
        std::string text = "before:";
        game::trace::append(text, "[", value, "]");
        EXPECT_EQ(text, "before:" + printf_of("[%d]", value)) << value;
    }
}

TEST(TracePieces, LiteralsAndBytesFollowOneAnother) {
    std::string text;
    game::trace::append(text, "\nturn ", 17, " - a(", 3, ")[", 0, ",", -1, "]: explorer[", 5,
                        "] -> ", 'W');
    // A call with no pieces must leave the text as it was.
    game::trace::append(text);
    game::trace::append(text, "", '\x80', '\xff', "100% of ", 5);
    // The literal is split after \xff because a hex escape takes in every hex digit that follows,
    // so the 1 of "100%" would become part of it.
    EXPECT_EQ(text, "\nturn 17 - a(3)[0,-1]: explorer[5] -> W\x80\xff"
                    "100% of 5");
}

} // namespace
