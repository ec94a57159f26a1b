// The sample bots' order book; see orders.hpp.

#include "orders.hpp"

#include <algorithm>
#include <ostream>

namespace bots {

// Keeps a forecast of where own ants will stand and tests each order against it. begin_turn()
// starts with all ants staying, and every accepted move shifts one mark, so the result depends on
// the order of calls. The map is held by reference and must outlive the book.
OrderBook::OrderBook(const MapMemory& map)
    : map_(map), occupied_(map.grid().size(), 0), ordered_(map.grid().size(), 0) {}

void OrderBook::begin_turn() {
    occupied_.fill(0);
    ordered_.fill(0);
    orders_.clear();
    for (int ant : map_.own_ants()) {
        occupied_[ant] = 1;
    }
}

bool OrderBook::can_move(int ant, Direction d) const {
    if (map_.own_ant_slot(ant) < 0 || ordered_[ant] != 0) {
        return false;
    }
    const int target = map_.grid().neighbour(ant, d);
    return !map_.is_water(target) && occupied_[target] == 0;
}

bool OrderBook::move(int ant, Direction d) {
    if (!can_move(ant, d)) {
        return false;
    }
    // Freeing the cell lets an ant behind follow. With ants on columns 4 and 5 both going east, 5
    // must be ordered first.
    occupied_[ant] = 0;
    occupied_[map_.grid().neighbour(ant, d)] = 1;
    ordered_[ant] = 1;
    orders_.push_back({ant, d});
    return true;
}

bool OrderBook::move_any(int ant, DirectionMask choices) {
    for (Direction d : kDirections) {
        if ((choices & mask_of(d)) != 0 && move(ant, d)) {
            return true;
        }
    }
    return false;
}

void OrderBook::write(std::ostream& out) const {
    const Grid& grid = map_.grid();
    for (const Order& order : orders_) {
        const Cell cell = grid.cell(order.ant);
        out << "o " << cell.row << ' ' << cell.col << ' ' << direction_letter(order.direction)
            << '\n';
    }
}

} // namespace bots
