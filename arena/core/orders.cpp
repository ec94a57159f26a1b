// The checks of a turn's orders and of the game's end; see orders.hpp.

#include "core/orders.hpp"

namespace arena {

namespace {

// Judges orders and the end of the game, answering in both cases with a reason as text, or with
// nothing when the order stands or the game goes on. An OrderSheet serves one turn: it marks each
// ant that has its order and collects the accepted moves, which World::resolve can then play. An
// EndWatch lasts the whole game, because it counts quiet turns from one call of check to the next.
std::string cell_text(long long row, long long col) {
    return "(" + std::to_string(row) + ", " + std::to_string(col) + ")";
}

} // namespace

std::optional<std::string> OrderSheet::add(int player, long long row, long long col,
                                           Direction direction) {
    const Geometry& geometry = world_.geometry();
    // The bounds are tested on the long long values before the casts to int, so a huge row or
    // column cannot wrap round to a real cell.
    const int ant = geometry.contains(row, col)
                        ? world_.ant_at(geometry.cell(static_cast<int>(row), static_cast<int>(col)))
                        : -1;
    if (ant < 0 || world_.ants()[static_cast<std::size_t>(ant)].owner != player) {
        return "no ant of yours on " + cell_text(row, col);
    }
    if (ordered_[static_cast<std::size_t>(ant)]) {
        return "the ant on " + cell_text(row, col) + " already has an order this turn";
    }
    const int target =
        geometry.neighbour(world_.ants()[static_cast<std::size_t>(ant)].cell, direction);
    // Only water refuses a target. An ant standing there does not, since it may move away in the
    // same turn; World::move_ants settles collisions.
    if (world_.water(target)) {
        return "the target cell " + cell_text(geometry.row_of(target), geometry.col_of(target)) +
               " is water";
    }
    ordered_[static_cast<std::size_t>(ant)] = 1;
    moves_.push_back({ant, direction});
    return std::nullopt;
}

std::optional<std::string> EndWatch::check_players(const World& world,
                                                   const std::vector<bool>& in_game) {
    int contenders = 0;
    for (int player = 0; player < world.players(); ++player) {
        if (in_game[static_cast<std::size_t>(player)] && world.present(player)) {
            ++contenders;
        }
    }
    if (contenders == 0) {
        return "no player left in the game";
    }
    if (contenders == 1) {
        return "one player left in the game";
    }
    return std::nullopt;
}

std::optional<std::string> EndWatch::check(const World& world, const TurnSummary& summary,
                                           const std::vector<bool>& in_game, int turn_limit) {
    if (auto players = check_players(world, in_game)) {
        return players;
    }
    const bool quiet = summary.gathered == 0 && summary.deaths == 0 && summary.razed == 0;
    // One eventful turn sets the count back to 0, so check must be called exactly once per turn
    // for the limit to count turns.
    quiet_turns_ = quiet ? quiet_turns_ + 1 : 0;
    if (quiet_turns_ >= kStallTurns) {
        return "no food gathered, no ant died and no hill razed for " +
               std::to_string(kStallTurns) + " turns";
    }
    if (world.turn() >= turn_limit) {
        return "turn limit reached";
    }
    return std::nullopt;
}

} // namespace arena
