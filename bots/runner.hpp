#pragma once

// The loop every sample bot runs: blocks in, orders and replies out, around
// the bot's own strategy.

#include <iosfwd>

#include "map_memory.hpp"
#include "orders.hpp"
#include "protocol.hpp"

namespace bots {

// A sample bot's strategy: it sees the game through the map memory and gives
// its orders through the order book, which keeps them legal.
class Bot {
public:
    virtual ~Bot() = default;
    // Called once the settings are read, before any turn.
    virtual void start(const MapMemory& map) = 0;
    virtual void play_turn(const MapMemory& map, OrderBook& orders) = 0;
};

// Plays a whole game: answers the settings and every turn with `go`, and
// returns 0 at the end block or the end of input, 2 when the input makes the
// game unplayable (the reason goes to `errors`).
int run_bot(Bot& bot, std::istream& in, std::ostream& out, std::ostream& errors);

// run_bot on the standard streams, as a bot's main() calls it.
int run_bot_on_stdio(Bot& bot);

} // namespace bots
