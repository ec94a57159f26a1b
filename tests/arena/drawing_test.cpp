// Drawing orders in a bot's standard error: what each form reads as, and why a
// line that begins like one is refused.
#include <gtest/gtest.h>

#include "protocol/drawing.hpp"

namespace arena::test {
namespace {

// Takes the colour before the radius, while the braces fill a Drawing with the radius first, so
// the two lists must not be aligned with each other. Cells that a shape does not use are passed as
// 0, because the tests compare whole drawings.
Drawing drawing(Shape shape, std::array<int, 4> cells, std::string colour = "", double radius = 0,
                std::string text = "") {
    return {shape, cells, radius, std::move(colour), std::move(text)};
}

// Fields may be parted by several blanks or a tab, a carriage return at the end is dropped, and
// colours come out in lower case. Cells are not held to a map: -1 and 70 both pass. In the last
// case the text is kDrawTextLimit + 2 long, so the cut keeps the letters and one blank, and that
// blank then goes too.
TEST(DrawingOrders, EachFormReadsAsItsDrawing) {
    const std::vector<std::pair<std::string, Drawing>> cases = {
        {"#draw cell 3 4", drawing(Shape::cell, {3, 4, 0, 0})},
        {"#draw cell -1 70 Red", drawing(Shape::cell, {-1, 70, 0, 0}, "red")},
        {"#draw  cell\t3 4 #A0b1C2\r", drawing(Shape::cell, {3, 4, 0, 0}, "#a0b1c2")},
        {"#draw line 1 2 3 4", drawing(Shape::line, {1, 2, 3, 4})},
        {"#draw line 1 2 3 4 rebeccapurple", drawing(Shape::line, {1, 2, 3, 4}, "rebeccapurple")},
        {"#draw circle 5 6 8.77", drawing(Shape::circle, {5, 6, 0, 0}, "", 8.77)},
        {"#draw circle 5 6 0 white", drawing(Shape::circle, {5, 6, 0, 0}, "white", 0)},
        {"#draw text 7 8 food  here, 3 left ",
         drawing(Shape::text, {7, 8, 0, 0}, "", 0, "food  here, 3 left")},
        // A text's words are its own: a colour name among them is a word.
        {"#draw text 7 8 red", drawing(Shape::text, {7, 8, 0, 0}, "", 0, "red")},
        // A long text is cut, and so are the blanks the cut leaves at its end.
        {"#draw text 7 8 " + std::string(kDrawTextLimit - 1, 'a') + "  b",
         drawing(Shape::text, {7, 8, 0, 0}, "", 0, std::string(kDrawTextLimit - 1, 'a'))},
    };
    for (const auto& [line, expected] : cases) {
        const std::optional<DrawLine> parsed = parse_draw_line(line);
        // Must be an ASSERT: the next line dereferences the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(parsed.has_value()) << line;
        // A DrawLine is made from a Drawing here and from a DrawError in the next test, so an
        // order wrongly refused shows up as unequal.
        EXPECT_EQ(*parsed, DrawLine(expected)) << line;
    }
}

// The reasons are compared word for word, so a change of wording in the parser has to be made here
// too. Fields are judged from left to right: "line a b" is told about its "a", not about the two
// fields it lacks. 99999999999 is all digits but too large for a 32-bit int, and gets the same
// reason as a word would.
TEST(DrawingOrders, AMalformedOrderSaysWhatIsWrong) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#draw ", "no shape: cell, line, circle or text"},
        {"#draw square 1 2", "unknown shape \"square\": cell, line, circle or text"},
        {"#draw Cell 1 2", "unknown shape \"Cell\": cell, line, circle or text"},
        {"#draw cell 1", "no COL: #draw cell ROW COL [COLOUR]"},
        {"#draw cell 1.5 2", "ROW must be a whole number, got \"1.5\""},
        {"#draw cell x 2", "ROW must be a whole number, got \"x\""},
        {"#draw cell 1 99999999999", "COL must be a whole number, got \"99999999999\""},
        {"#draw cell 1 2 blu", "not a colour: \"blu\" (a CSS colour name or #rrggbb)"},
        {"#draw cell 1 2 #12345", "not a colour: \"#12345\" (a CSS colour name or #rrggbb)"},
        {"#draw cell 1 2 #12345g", "not a colour: \"#12345g\" (a CSS colour name or #rrggbb)"},
        {"#draw cell 1 2 red blue", "too many fields: #draw cell ROW COL [COLOUR]"},
        {"#draw line 1 2 3", "no COL: #draw line ROW COL ROW COL [COLOUR]"},
        {"#draw circle 1 2", "no RADIUS: #draw circle ROW COL RADIUS [COLOUR]"},
        {"#draw circle 1 2 -1", "RADIUS must be a number from 0 to 1000, got \"-1\""},
        {"#draw circle 1 2 inf", "RADIUS must be a number from 0 to 1000, got \"inf\""},
        {"#draw circle 1 2 nan", "RADIUS must be a number from 0 to 1000, got \"nan\""},
        {"#draw circle 1 2 1001", "RADIUS must be a number from 0 to 1000, got \"1001\""},
        {"#draw text 1 2", "no WORDS: #draw text ROW COL WORDS..."},
        // The first fault is the one told.
        {"#draw line a b", "ROW must be a whole number, got \"a\""},
    };
    for (const auto& [line, reason] : cases) {
        const std::optional<DrawLine> parsed = parse_draw_line(line);
        ASSERT_TRUE(parsed.has_value()) << line;
        EXPECT_EQ(*parsed, DrawLine(DrawError{reason})) << line;
    }
}

// An empty result means the line is no order at all, unlike a DrawError, which is an order gone
// wrong. The blank after the word decides: "#draw " is refused with a reason above, "#draw" is
// passed over here.
TEST(DrawingOrders, OnlyALineThatBeginsWithTheWordIsAnOrder) {
    for (const char* line :
         {"", "#draw", "#drawing 1 2", " #draw cell 1 2", "draw cell 1 2", "#DRAW cell 1 2"}) {
        EXPECT_FALSE(parse_draw_line(line).has_value()) << line;
    }
}

// The whole string has to match, in either case of letters, so a trailing ";" or a blank inside a
// name is enough to refuse it. The three-digit form and "transparent" are refused although CSS
// knows both.
TEST(DrawingOrders, ColoursAreTheCssNamesAndSixHexDigits) {
    for (const char* colour : {"aliceblue", "YellowGreen", "grey", "gray", "#000000", "#FFffFF"}) {
        EXPECT_TRUE(is_colour(colour)) << colour;
    }
    for (const char* colour :
         {"", "#fff", "#0000000", "transparent", "red;", "rgb(1,2,3)", "yellow green"}) {
        EXPECT_FALSE(is_colour(colour)) << colour;
    }
}

} // namespace
} // namespace arena::test
