#pragma once

// What the bots are sent: the settings block at the start, and each turn the
// part of the world each player sees, every player as player 0 of its own.

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "core/world.hpp"

namespace arena {

// The seed a bot is told, derived from the game's seed and its seat; it stays
// within a signed 32-bit number because bots may read it as one.
std::int32_t player_seed(std::uint32_t game_seed, int player);

// The block sent at turn 0, closed by "ready".
std::string settings_block(const Settings& settings, int rows, int cols, std::int32_t seed);

// Builds what each player sees. Every player is player 0 in its own view, and
// each water cell is sent to a player only the first time it comes into view.
class ViewWriter {
public:
    ViewWriter(const World& world, int viewradius2);

    // The block for the next turn: "turn t", the view lines, "go".
    std::string turn_block(int player);
    // The block that ends the game for a player still running.
    std::string end_block(int player);

private:
    void append_view_lines(std::string& out, int player);
    void mark_visible(int player);
    void mark_disk(int row, int col);
    bool shows(int cell) const;
    void append_water(std::string& out, int player);
    void append_food(std::string& out);
    void append_hills(std::string& out, const std::vector<int>& relative);
    void append_ants(std::string& out, const std::vector<int>& relative);
    void append_dead(std::string& out, const std::vector<int>& relative);

    const World& world_;
    // The view disk, one span of columns per row, the same around every ant.
    std::vector<RowSpan> view_spans_;
    // The same spans as runs of cells from the ant's own cell, for ants far
    // enough from every edge that no span wraps.
    struct Run {
        std::ptrdiff_t start;
        std::size_t length;
    };
    std::vector<Run> view_runs_;
    int view_reach_ = 0;
    // The hills in row-major order of their cells; hills never come or go.
    std::vector<int> hills_by_cell_;
    // Per player, 1 on each water cell not yet sent to it.
    std::vector<std::vector<unsigned char>> water_unsent_;
    // The cells the player being written for sees, 1 each.
    std::vector<unsigned char> visible_;
    // The text of every row, column and player number.
    std::vector<std::string> number_texts_;
    // Scratch lists of the cells of one kind in view, reused.
    std::vector<int> in_view_;
};

} // namespace arena
