#pragma once

// The drawings of a bot in the replay and the live trace: its drawing orders
// read out of its standard error lines, with a cap per turn so that a bot that
// draws without end cannot slow the page that shows them.

#include <cstddef>
#include <optional>
#include <span>

#include "map/geometry.hpp"
#include "result/stderr_line.hpp"
#include "util/json_writer.hpp"

namespace arena {

// Drawing orders kept per player and turn, the malformed ones included.
inline constexpr int kDrawingsPerTurn = 500;

// Whether any of the lines is a drawing order, well-formed or not.
bool any_drawing(std::span<const StderrLine> lines);

// Reads one player's drawing orders from its standard error lines, given in
// the order they came (their turns never go down), over one or more calls.
class DrawingReader {
public:
    explicit DrawingReader(const Geometry& geometry)
        : rows_(geometry.rows()), cols_(geometry.cols()) {}

    // Writes an entry for each drawing order of the lines, kept while its
    // turn has fewer than kDrawingsPerTurn: [turn, shape, ...] or
    // [turn, "error", line, reason]; after the lines of a turn that went past
    // the cap, [turn, "cut", count]. With a player, each entry starts with it.
    void write(json::Writer& out, std::span<const StderrLine> lines,
               std::optional<std::size_t> player = std::nullopt);

private:
    void write_cut(json::Writer& out, std::optional<std::size_t> player);

    int rows_;
    int cols_;
    int turn_ = -1;
    int kept_ = 0;
    int left_out_ = 0;
};

} // namespace arena
