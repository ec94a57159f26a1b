#pragma once

// A sample bot's orders for one turn, each checked before it is taken.

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "grid.hpp"
#include "map_memory.hpp"

namespace bots {

// Collects one turn's orders and refuses every order that would be wasted or
// harmful: a second order for one ant, a step into known water, and a step
// onto a cell where another own ant will stand at the end of the turn (one that
// stays, or one already sent there).
class OrderBook {
public:
    explicit OrderBook(const MapMemory& map);

    // Forgets the last turn's orders; call after the map memory is updated.
    void begin_turn();

    bool can_move(int ant, Direction d) const;
    // Orders the ant on `ant` one step; false, and nothing changes, when refused.
    bool move(int ant, Direction d);
    // Tries the directions in `choices` in the order n, e, s, w.
    bool move_any(int ant, DirectionMask choices);

    // Writes the orders as `o r c d` lines, in the order they were given.
    void write(std::ostream& out) const;

private:
    struct Order {
        int ant;
        Direction direction;
    };

    const MapMemory& map_;
    // Cells where an own ant will stand at the end of the turn as things are.
    CellTable<std::uint8_t> occupied_;
    // Cells of own ants that already have their order.
    CellTable<std::uint8_t> ordered_;
    std::vector<Order> orders_;
};

} // namespace bots
