#pragma once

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
    std::string view_lines(int player);
    int relative(int player, int recipient) const;

    const World& world_;
    std::vector<Offset> view_offsets_;
    std::vector<std::vector<unsigned char>> water_sent_;
    std::vector<unsigned char> visible_;
};

} // namespace arena
