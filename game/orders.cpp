// Distances and order lines; see orders.hpp.

#include "game/orders.hpp"

#include "game/text.hpp"

#include <cmath>
#include <limits>

namespace game {

std::int32_t distance(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                      const game_setup& setup) {
    const std::int32_t rows = axis_distance(row1, row2, setup.rows);
    const std::int32_t cols = axis_distance(col1, col2, setup.cols);
    const double root = std::sqrt(std::pow(static_cast<double>(rows), 2.0) +
                                  std::pow(static_cast<double>(cols), 2.0));
    // Cells of one grid are never this far apart; the bound keeps the
    // conversion defined for any pair of coordinates.
    constexpr double largest = std::numeric_limits<std::int32_t>::max();
    return root >= largest ? std::numeric_limits<std::int32_t>::max()
                           : static_cast<std::int32_t>(root);
}

void move(std::int32_t index, char letter, turn_state& state, const game_setup& setup,
          std::FILE* orders) {
    my_ant& ant = state.my_ants[static_cast<std::size_t>(index)];

    // "O %i %i %c\n", put together here: an order line costs no format
    // parsing.
    char line[2 * decimal_digits + 8] = "O ";
    char* at = put_decimal(line + 2, ant.row);
    *at++ = ' ';
    at = put_decimal(at, ant.col);
    *at++ = ' ';
    *at++ = letter;
    *at++ = '\n';
    // An order that cannot be written is left for the engine to notice, as a
    // reply is (input_loop.cpp).
    // NOLINTNEXTLINE(cert-err33-c): see above
    std::fwrite(line, 1, static_cast<std::size_t>(at - line), orders);

    switch (letter) {
    case 'N':
        ant.row = ant.row == 0 ? setup.rows - 1 : ant.row - 1;
        break;
    case 'S':
        ant.row = ant.row == setup.rows - 1 ? 0 : ant.row + 1;
        break;
    case 'E':
        ant.col = ant.col == setup.cols - 1 ? 0 : ant.col + 1;
        break;
    case 'W':
        ant.col = ant.col == 0 ? setup.cols - 1 : ant.col - 1;
        break;
    default:
        break;
    }
}

} // namespace game
