// Drawing orders read from a bot's standard error; see drawing.hpp.

#include "protocol/drawing.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "protocol/orders.hpp"

namespace arena {

namespace {

// The colour names of CSS, in alphabetical order.
constexpr std::string_view kColourNames[] = {
    "aliceblue",
    "antiquewhite",
    "aqua",
    "aquamarine",
    "azure",
    "beige",
    "bisque",
    "black",
    "blanchedalmond",
    "blue",
    "blueviolet",
    "brown",
    "burlywood",
    "cadetblue",
    "chartreuse",
    "chocolate",
    "coral",
    "cornflowerblue",
    "cornsilk",
    "crimson",
    "cyan",
    "darkblue",
    "darkcyan",
    "darkgoldenrod",
    "darkgray",
    "darkgreen",
    "darkgrey",
    "darkkhaki",
    "darkmagenta",
    "darkolivegreen",
    "darkorange",
    "darkorchid",
    "darkred",
    "darksalmon",
    "darkseagreen",
    "darkslateblue",
    "darkslategray",
    "darkslategrey",
    "darkturquoise",
    "darkviolet",
    "deeppink",
    "deepskyblue",
    "dimgray",
    "dimgrey",
    "dodgerblue",
    "firebrick",
    "floralwhite",
    "forestgreen",
    "fuchsia",
    "gainsboro",
    "ghostwhite",
    "gold",
    "goldenrod",
    "gray",
    "green",
    "greenyellow",
    "grey",
    "honeydew",
    "hotpink",
    "indianred",
    "indigo",
    "ivory",
    "khaki",
    "lavender",
    "lavenderblush",
    "lawngreen",
    "lemonchiffon",
    "lightblue",
    "lightcoral",
    "lightcyan",
    "lightgoldenrodyellow",
    "lightgray",
    "lightgreen",
    "lightgrey",
    "lightpink",
    "lightsalmon",
    "lightseagreen",
    "lightskyblue",
    "lightslategray",
    "lightslategrey",
    "lightsteelblue",
    "lightyellow",
    "lime",
    "limegreen",
    "linen",
    "magenta",
    "maroon",
    "mediumaquamarine",
    "mediumblue",
    "mediumorchid",
    "mediumpurple",
    "mediumseagreen",
    "mediumslateblue",
    "mediumspringgreen",
    "mediumturquoise",
    "mediumvioletred",
    "midnightblue",
    "mintcream",
    "mistyrose",
    "moccasin",
    "navajowhite",
    "navy",
    "oldlace",
    "olive",
    "olivedrab",
    "orange",
    "orangered",
    "orchid",
    "palegoldenrod",
    "palegreen",
    "paleturquoise",
    "palevioletred",
    "papayawhip",
    "peachpuff",
    "peru",
    "pink",
    "plum",
    "powderblue",
    "purple",
    "rebeccapurple",
    "red",
    "rosybrown",
    "royalblue",
    "saddlebrown",
    "salmon",
    "sandybrown",
    "seagreen",
    "seashell",
    "sienna",
    "silver",
    "skyblue",
    "slateblue",
    "slategray",
    "slategrey",
    "snow",
    "springgreen",
    "steelblue",
    "tan",
    "teal",
    "thistle",
    "tomato",
    "turquoise",
    "violet",
    "wheat",
    "white",
    "whitesmoke",
    "yellow",
    "yellowgreen",
};

// Only ASCII A to Z change, whatever the locale; every other byte, those of UTF-8 characters
// included, passes through as it is.
std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Capital digits are refused here, so the text must be lowered first, as is_colour does: "#FF00aa"
// passes only as "#ff00aa".
bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The fields after the shape's name, read one at a time. The first field that
// is wrong or missing is the error; what is read after it does not count.
class FieldReader {
public:
    FieldReader(std::vector<std::string_view> fields, std::string_view usage)
        : fields_(std::move(fields)), usage_(usage) {}

    // The number must take up the whole field and fit an int: "3x", "+3" and "99999999999" are
    // errors, while "-1" is read as -1, since nothing here compares it with the map's size. After
    // an error the value returned means nothing.
    int whole_number(std::string_view name) {
        const std::string_view field = next(name);
        int value = 0;
        const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
        if (result.ec != std::errc() || result.ptr != field.data() + field.size()) {
            fail(std::string(name) + " must be a whole number, got " + quoted(field));
        }
        return value;
    }

    double radius() {
        const std::string_view field = next("RADIUS");
        double value = 0;
        const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
        // from_chars also reads "inf" and "nan", which the finite check turns away. Both ends of
        // the range are allowed, so 0 and 1000 pass.
        if (result.ec != std::errc() || result.ptr != field.data() + field.size() ||
            !std::isfinite(value) || value < 0 || value > kDrawRadiusLimit) {
            fail("RADIUS must be a number from 0 to " +
                 std::to_string(static_cast<int>(kDrawRadiusLimit)) + ", got " + quoted(field));
        }
        return value;
    }

    // An optional colour, the last field.
    std::string colour() {
        // Running out of fields is no error here, unlike in next(), because the colour may be left
        // out.
        if (at_ >= fields_.size()) {
            return {};
        }
        const std::string_view field = fields_[at_++];
        if (!is_colour(field)) {
            fail("not a colour: " + quoted(field) + " (a CSS colour name or #rrggbb)");
        }
        return lower_case(field);
    }

    // The rest of the line, from the next field to the end of the last.
    std::string_view rest(std::string_view name) {
        const std::string_view first = next(name);
        // split_fields makes no empty fields, so an empty one means next() found none and has
        // recorded the error. Returning now also keeps back() from being called on an empty
        // vector.
        if (first.empty()) {
            return {};
        }
        const std::string_view last = fields_.back();
        at_ = fields_.size();
        // The fields are views into one line, so the span from the first one's start to the last
        // one's end takes in the blanks between them: "hi" and "there", written two blanks apart,
        // come back as "hi  there".
        return {first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data())};
    }

    void end() {
        if (at_ < fields_.size()) {
            fail("too many fields: " + std::string(usage_));
        }
    }

    const std::optional<std::string>& error() const { return error_; }

private:
    // A missing field does not move at_, so each later read that needs a field finds none either.
    // The empty view returned makes the caller's own parse fail as well, which fail() then
    // ignores.
    std::string_view next(std::string_view name) {
        if (at_ >= fields_.size()) {
            fail("no " + std::string(name) + ": " + std::string(usage_));
            return {};
        }
        return fields_[at_++];
    }

    void fail(std::string reason) {
        // The first reason stays. For "#draw cell 5" the missing COL is recorded as "no COL: ..."
        // and whole_number's complaint about the empty field, which comes right after, is dropped.
        if (!error_) {
            error_ = std::move(reason);
        }
    }

    // Views into the line being parsed, which must outlive the reader.
    std::vector<std::string_view> fields_;
    std::string_view usage_;
    std::size_t at_ = 0;
    std::optional<std::string> error_;
};

// The first bytes of a text, cut before a character they would split and
// without the blanks the cut leaves at its end.
std::string cut_text(std::string_view text) {
    if (text.size() <= kDrawTextLimit) {
        return std::string(text);
    }
    std::size_t length = kDrawTextLimit;
    // text[length] is the first byte to be dropped, and exists because the text is longer than the
    // limit. While it is a UTF-8 continuation byte, the cut would split a character, so it moves
    // back to that character's first byte: one filling bytes 199 to 201 moves the cut from 200 to
    // 199, and the whole character goes.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    while (length > 0 &&
           (text[length - 1] == ' ' || text[length - 1] == '\t' || text[length - 1] == '\r')) {
        --length;
    }
    return std::string(text.substr(0, length));
}

Drawing read_shape(Shape shape, FieldReader& fields) {
    Drawing drawing;
    drawing.shape = shape;
    drawing.cells[0] = fields.whole_number("ROW");
    drawing.cells[1] = fields.whole_number("COL");
    if (shape == Shape::line) {
        drawing.cells[2] = fields.whole_number("ROW");
        drawing.cells[3] = fields.whole_number("COL");
    }
    if (shape == Shape::circle) {
        drawing.radius = fields.radius();
    }
    if (shape == Shape::text) {
        drawing.text = cut_text(fields.rest("WORDS"));
        // The words have used up every field, so a text has no colour to read and cannot have too
        // many fields.
        return drawing;
    }
    drawing.colour = fields.colour();
    fields.end();
    return drawing;
}

struct ShapeForm {
    Shape shape;
    std::string_view usage;
};

// parse_draw_line finds a shape by comparing the name with shape_name of each row, so a new shape
// needs a row here as well as a case there.
constexpr ShapeForm kShapeForms[] = {
    {Shape::cell, "#draw cell ROW COL [COLOUR]"},
    {Shape::line, "#draw line ROW COL ROW COL [COLOUR]"},
    {Shape::circle, "#draw circle ROW COL RADIUS [COLOUR]"},
    {Shape::text, "#draw text ROW COL WORDS..."},
};

} // namespace

const char* shape_name(Shape shape) {
    switch (shape) {
    case Shape::cell:
        return "cell";
    case Shape::line:
        return "line";
    case Shape::circle:
        return "circle";
    case Shape::text:
        return "text";
    }
    // Reached only by a value that is none of the enumerators.
    return "cell";
}

bool is_colour(std::string_view text) {
    const std::string lower = lower_case(text);
    // Only the six-digit form counts; a short one such as "#fff" goes on to the name search and is
    // not found there.
    if (lower.size() == 7 && lower[0] == '#') {
        return std::all_of(lower.begin() + 1, lower.end(), is_hex_digit);
    }
    // The binary search relies on kColourNames being sorted; a name added out of order could make
    // it miss names that are in the table.
    return std::binary_search(std::begin(kColourNames), std::end(kColourNames), lower);
}

std::optional<DrawLine> parse_draw_line(std::string_view line) {
    // The prefix ends in a blank, so "#draw" alone and "#drawing" are ordinary lines, while "#draw
    // " with nothing after it is an order with an error.
    if (!line.starts_with(kDrawPrefix)) {
        return std::nullopt;
    }
    std::vector<std::string_view> fields = split_fields(line.substr(kDrawPrefix.size()));
    if (fields.empty()) {
        return DrawError{"no shape: cell, line, circle or text"};
    }
    const std::string_view name = fields.front();
    // The name is compared as written, so "Cell" is an unknown shape although colours may be in
    // any case.
    const auto form = std::find_if(std::begin(kShapeForms), std::end(kShapeForms),
                                   [&](const ShapeForm& f) { return shape_name(f.shape) == name; });
    if (form == std::end(kShapeForms)) {
        return DrawError{"unknown shape " + quoted(name) + ": cell, line, circle or text"};
    }
    // With the shape's name gone, the reader's first field is ROW.
    fields.erase(fields.begin());
    FieldReader reader(std::move(fields), form->usage);
    Drawing drawing = read_shape(form->shape, reader);
    if (reader.error()) {
        return DrawError{*reader.error()};
    }
    return drawing;
}

} // namespace arena
