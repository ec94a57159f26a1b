// Feeds arbitrary bytes to the arena as a bot's standard error: every line
// goes through the drawing-order parser and into the replay's list of
// drawings, which must stay valid JSON whatever the bytes. A line that begins
// like a drawing order gives a drawing or a reason, and a drawing written out
// again reads back the same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/drawing.hpp"
#include "replay/drawings.hpp"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "arena drawings fuzz: %s\n", what);
    std::abort();
}

// The drawing as a bot would write it.
std::string written(const arena::Drawing& drawing) {
    std::string line = "#draw " + std::string(arena::shape_name(drawing.shape));
    const int ends = drawing.shape == arena::Shape::line ? 4 : 2;
    for (int i = 0; i < ends; ++i) {
        line += " " + std::to_string(drawing.cells[static_cast<std::size_t>(i)]);
    }
    if (drawing.shape == arena::Shape::circle) {
        char radius[64];
        std::snprintf(radius, sizeof radius, " %.17g", drawing.radius);
        line += radius;
    }
    if (drawing.shape == arena::Shape::text) {
        return line + " " + drawing.text;
    }
    return drawing.colour.empty() ? line : line + " " + drawing.colour;
}

void check_line(std::string_view line) {
    const std::optional<arena::DrawLine> parsed = arena::parse_draw_line(line);
    if (!parsed) {
        return;
    }
    if (const auto* bad = std::get_if<arena::DrawError>(&*parsed)) {
        if (bad->reason.empty()) {
            fail("a refused drawing order without a reason");
        }
        return;
    }
    const arena::Drawing& drawing = std::get<arena::Drawing>(*parsed);
    const std::optional<arena::DrawLine> again = arena::parse_draw_line(written(drawing));
    if (!again || *again != arena::DrawLine(drawing)) {
        fail("a drawing does not read back the same");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<arena::StderrLine> lines;
    int turn = 0;
    while (!input.empty() && lines.size() < 2000) {
        const std::size_t newline = input.find('\n');
        const std::string_view line = input.substr(0, newline);
        input.remove_prefix(newline == std::string_view::npos ? input.size() : newline + 1);
        check_line(line);
        // A line "#turn" moves on to the next turn, so that the cap per turn
        // is crossed and left.
        if (line == "#turn") {
            ++turn;
        }
        lines.push_back({turn, std::string(line)});
    }
    std::string text;
    arena::json::Writer out(text);
    out.begin_array();
    arena::DrawingReader(arena::Geometry(7, 11)).write(out, lines, 3);
    out.end_array();
    if (!nlohmann::json::accept(text)) {
        fail("the drawings are not valid JSON");
    }
    return 0;
}
