#pragma once

// Drawing orders: lines a bot writes to its standard error to draw on the map
// of the replay page at the turn it wrote them (its targets, a path, a region
// it believes safe). They are notes for whoever watches, never part of the
// game.
//
//     #draw cell ROW COL [COLOUR]
//     #draw line ROW COL ROW COL [COLOUR]
//     #draw circle ROW COL RADIUS [COLOUR]
//     #draw text ROW COL WORDS...
//
// Rows and columns are the map's own, as the bot is sent them; RADIUS is in
// cells; COLOUR is a CSS colour name or #rrggbb, in any case, and the player's
// colour when left out.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace arena {

inline constexpr std::string_view kDrawPrefix = "#draw ";
// A drawn text keeps this many bytes.
inline constexpr std::size_t kDrawTextLimit = 200;
// The largest radius a circle may have: the side of the largest map.
inline constexpr double kDrawRadiusLimit = 1000;

enum class Shape { cell, line, circle, text };

const char* shape_name(Shape shape);

struct Drawing {
    Shape shape = Shape::cell;
    // Row and column of the cell, the circle's centre or the text; for a line,
    // of its two ends.
    std::array<int, 4> cells{};
    double radius = 0;
    // In lower case; empty for the player's colour.
    std::string colour;
    // The words of a text as written, blanks around them dropped.
    std::string text;

    bool operator==(const Drawing&) const = default;
};

// Why a line that begins like a drawing order is not one, in words.
struct DrawError {
    std::string reason;

    bool operator==(const DrawError&) const = default;
};

using DrawLine = std::variant<Drawing, DrawError>;

// Reads a line of a bot's standard error: nothing when it is not a drawing
// order (it does not begin with "#draw "), else the drawing or why it is
// none.
std::optional<DrawLine> parse_draw_line(std::string_view line);

// Whether the text is a CSS colour name or #rrggbb, letter case aside.
bool is_colour(std::string_view text);

} // namespace arena
