// The drawings as the replay holds them; see drawings.hpp.

#include "replay/drawings.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "protocol/drawing.hpp"
#include "replay/replay.hpp"
#include "util/format_text.hpp"

namespace arena {

namespace {

int wrap(int value, int size) {
    const int rest = value % size;
    return rest < 0 ? rest + size : rest;
}

std::string format_radius(double radius) {
    return format_text("%.6g", radius);
}

// A drawing as the replay holds it, after its turn: the shape's name, its
// cells taken onto the map, then its radius, its colour or its text.
void write_drawing(json::Writer& out, const Drawing& drawing, int rows, int cols) {
    out.value(shape_name(drawing.shape));
    const std::size_t ends = drawing.shape == Shape::line ? 2 : 1;
    for (std::size_t e = 0; e < ends; ++e) {
        out.value(wrap(drawing.cells[2 * e], rows));
        out.value(wrap(drawing.cells[2 * e + 1], cols));
    }
    if (drawing.shape == Shape::circle) {
        out.raw(format_radius(drawing.radius));
    }
    if (drawing.shape == Shape::text) {
        out.value(utf8_text(drawing.text));
    } else if (drawing.colour.empty()) {
        out.null();
    } else {
        out.value(drawing.colour);
    }
}

} // namespace

bool any_drawing(std::span<const StderrLine> lines) {
    return std::any_of(lines.begin(), lines.end(), [](const StderrLine& line) {
        return std::string_view(line.text).starts_with(kDrawPrefix);
    });
}

void DrawingReader::write(json::Writer& out, std::span<const StderrLine> lines,
                          std::optional<std::size_t> player) {
    for (const StderrLine& line : lines) {
        const std::optional<DrawLine> parsed = parse_draw_line(line.text);
        if (!parsed) {
            continue;
        }
        if (line.turn != turn_) {
            write_cut(out, player);
            turn_ = line.turn;
            kept_ = 0;
        }
        if (kept_ >= kDrawingsPerTurn) {
            ++left_out_;
            continue;
        }
        ++kept_;
        out.begin_array();
        if (player) {
            out.value(*player);
        }
        out.value(line.turn);
        if (const auto* drawing = std::get_if<Drawing>(&*parsed)) {
            write_drawing(out, *drawing, rows_, cols_);
        } else {
            // The reason quotes the bot's own bytes.
            out.value("error")
                .value(utf8_text(line.text))
                .value(utf8_text(std::get<DrawError>(*parsed).reason));
        }
        out.end_array();
    }
    // What was left out so far is told now: a later call may count more of
    // the same turn, in an entry of its own.
    write_cut(out, player);
}

void DrawingReader::write_cut(json::Writer& out, std::optional<std::size_t> player) {
    if (left_out_ == 0) {
        return;
    }
    out.begin_array();
    if (player) {
        out.value(*player);
    }
    out.value(turn_).value("cut").value(left_out_).end_array();
    left_out_ = 0;
}

} // namespace arena
