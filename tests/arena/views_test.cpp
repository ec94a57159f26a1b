// Every view of whole games, against views computed the plain way: a cell is
// in view when its distance round the torus to one of the player's live ants
// is within the view radius, and the lines follow from a walk over all cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/orders.hpp"
#include "protocol/views.hpp"
#include "tests/arena/fixtures.hpp"

namespace arena::test {
namespace {

// The squared distance between two cells, the shorter way round on each axis.
int torus_distance2(const Geometry& geometry, int a, int b) {
    // A cell number is row * cols + column, so division gives the row and the remainder the
    // column.
    int dr = std::abs(a / geometry.cols() - b / geometry.cols());
    int dc = std::abs(a % geometry.cols() - b % geometry.cols());
    // On a map of 5 rows and 8 columns, cells 0 and 39 lie 4 rows and 7 columns apart, but only 1
    // and 1 across the edges, so the squared distance is 2.
    dr = std::min(dr, geometry.rows() - dr);
    dc = std::min(dc, geometry.cols() - dc);
    return dr * dr + dc * dc;
}

// Builds the expected text for one world, straight from its current state. The blocks depend on
// earlier calls, since a water cell is listed to a player only once, so the calls must run in step
// with those on the writer it is compared with.
class PlainViews {
public:
    PlainViews(const World& world, int viewradius2)
        : world_(world), viewradius2_(viewradius2),
          water_sent_(static_cast<std::size_t>(world.players()),
                      std::vector<bool>(static_cast<std::size_t>(world.geometry().cells()))) {}

    std::string turn_block(int player) {
        return "turn " + std::to_string(world_.turn() + 1) + "\n" + view_lines(player) + "go\n";
    }

    // Scores start with the recipient and go round: of three players, player 1 reads the scores of
    // 1, 2, 0. The closing view still leaves out water already listed in earlier turns.
    std::string end_block(int player) {
        const int players = world_.players();
        std::string block = "end\nplayers " + std::to_string(players) + "\nscore";
        for (int k = 0; k < players; ++k) {
            block += " " + std::to_string(world_.score((player + k) % players));
        }
        return block + "\n" + view_lines(player) + "go\n";
    }

private:
    // The radius is inclusive, so 0 still shows an ant its own cell. A player with no live ant
    // sees nothing, and its block then has no view lines at all.
    bool in_view(int player, int cell) const {
        for (int ant : world_.live_ants()) {
            const Ant& seer = world_.ants()[static_cast<std::size_t>(ant)];
            if (seer.owner == player &&
                torus_distance2(world_.geometry(), cell, seer.cell) <= viewradius2_) {
                return true;
            }
        }
        return false;
    }

    std::string place(char kind, int cell) const {
        const int cols = world_.geometry().cols();
        return std::string(1, kind) + " " + std::to_string(cell / cols) + " " +
               std::to_string(cell % cols);
    }

    // Players are numbered from the recipient, who is always 0. Adding the player count before the
    // remainder keeps it from going negative: for player 0 and recipient 2 of three, (0 - 2 + 3) %
    // 3 = 1.
    std::string owner(int player, int recipient) const {
        return " " + std::to_string((player - recipient + world_.players()) % world_.players());
    }

    // Lines are grouped as water, food, hills, ants and dead, and within each group they follow
    // the cell number, thus row first and then column. The comparison is on exact text, so this
    // order matters as much as the content.
    std::string view_lines(int player) {
        std::string water;
        std::string food;
        std::string hills;
        std::string ants;
        // Kept for the whole map because the deaths are filtered after the walk is over.
        std::vector<bool> seen(static_cast<std::size_t>(world_.geometry().cells()));
        for (int cell = 0; cell < world_.geometry().cells(); ++cell) {
            seen[static_cast<std::size_t>(cell)] = in_view(player, cell);
            if (!seen[static_cast<std::size_t>(cell)]) {
                continue;
            }
            if (world_.water(cell)) {
                std::vector<bool>& sent = water_sent_[static_cast<std::size_t>(player)];
                if (!sent[static_cast<std::size_t>(cell)]) {
                    sent[static_cast<std::size_t>(cell)] = true;
                    water += place('w', cell) + "\n";
                }
                // Leaves the cell even when its water was sent before, so nothing else is looked
                // up there.
                continue;
            }
            if (world_.food_at(cell) >= 0) {
                food += place('f', cell) + "\n";
            }
            const int hill = world_.hill_at(cell);
            if (hill >= 0 && world_.hills()[static_cast<std::size_t>(hill)].standing()) {
                hills += place('h', cell) +
                         owner(world_.hills()[static_cast<std::size_t>(hill)].owner, player) + "\n";
            }
            // Hill and ant are tested independently, so an ant standing on a hill gives a line in
            // both groups.
            const int ant = world_.ant_at(cell);
            if (ant >= 0) {
                ants += place('a', cell) +
                        owner(world_.ants()[static_cast<std::size_t>(ant)].owner, player) + "\n";
            }
        }
        // A copy, since the world's own list must keep its order. The stable sort leaves ants that
        // died on the same cell in the order the world listed them, which decides the order of
        // their owners in the text.
        std::vector<int> deaths = world_.last_deaths();
        std::stable_sort(deaths.begin(), deaths.end(), [&](int a, int b) {
            return world_.ants()[static_cast<std::size_t>(a)].cell <
                   world_.ants()[static_cast<std::size_t>(b)].cell;
        });
        std::string dead;
        for (int ant : deaths) {
            const Ant& fallen = world_.ants()[static_cast<std::size_t>(ant)];
            // Sight comes from the living alone: a player whose ant died out of reach of its other
            // ants gets no line for it.
            if (seen[static_cast<std::size_t>(fallen.cell)]) {
                dead += place('d', fallen.cell) + owner(fallen.owner, player) + "\n";
            }
        }
        return water + food + hills + ants + dead;
    }

    // A reference, so each block shows the world as it stands after the latest resolve; the world
    // must outlive this object.
    const World& world_;
    int viewradius2_;
    // Indexed by player, then cell; the marks last for the whole game.
    std::vector<std::vector<bool>> water_sent_;
};

struct GameShape {
    const char* name;
    int rows;
    int cols;
    int players;
    int viewradius2;
    // Per cell, in percent.
    int water;
    // The share of all players together, not of each one.
    int ants;
};

// A map drawn at random: water, food, ants of every player and one hill each,
// which may replace whatever was drawn on its cell.
MapData random_map(const GameShape& shape, std::mt19937& random) {
    std::vector<std::string> rows(static_cast<std::size_t>(shape.rows),
                                  std::string(static_cast<std::size_t>(shape.cols), '.'));
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> player(0, shape.players - 1);
    for (std::string& row : rows) {
        for (char& cell : row) {
            // One draw picks among adjoining bands: with water 10 and ants 30, 0 to 9 is water, 10
            // to 39 an ant, 40 to 42 food, and the rest stays open.
            const int draw = percent(random);
            if (draw < shape.water) {
                cell = '%';
            } else if (draw < shape.water + shape.ants) {
                cell = static_cast<char>('a' + player(random));
            } else if (draw < shape.water + shape.ants + 3) {
                cell = '*';
            }
        }
    }
    std::uniform_int_distribution<int> row_of(0, shape.rows - 1);
    std::uniform_int_distribution<int> col_of(0, shape.cols - 1);
    // The count rises only when a hill is placed, so a cell that already has one is drawn again.
    // The map needs at least as many cells as players, or this never ends; the map of two cells
    // for two players just fits.
    for (int hill = 0; hill < shape.players;) {
        char& cell = rows[static_cast<std::size_t>(row_of(random))]
                         [static_cast<std::size_t>(col_of(random))];
        const bool hill_there = (cell >= '0' && cell <= '9') || (cell >= 'A' && cell <= 'J');
        if (!hill_there) {
            // Even hills get a digit and odd ones a capital, giving 0, B, 2, D and so on; the
            // offset is the player's number in both forms.
            cell = static_cast<char>((hill % 2 == 0 ? '0' : 'A') + hill);
            ++hill;
        }
    }
    return map_of(rows, shape.players);
}

// Every live ant tries a random move now and then; the sheet drops what the
// rules refuse.
std::vector<Move> random_orders(const World& world, std::mt19937& random) {
    std::uniform_int_distribution<int> choice(0, 5);
    OrderSheet sheet(world);
    for (int ant : world.live_ants()) {
        const Ant& mover = world.ants()[static_cast<std::size_t>(ant)];
        // Draws 4 and 5 leave the ant without an order, so about two ants in three try to move; 0
        // to 3 are cast to a direction.
        const int draw = choice(random);
        if (draw < 4) {
            sheet.add(mover.owner, world.geometry().row_of(mover.cell),
                      world.geometry().col_of(mover.cell), static_cast<Direction>(draw));
        }
    }
    return sheet.moves();
}

// Plays each shape with both writers side by side and compares every block, so a mistake in what
// was already sent shows up in a later turn too.
TEST(ArenaViews, EveryViewOfWholeGamesMatchesThePlainComputation) {
    // A squared radius of 77 reaches 8 cells along an axis, as 64 fits and 81 does not, so the
    // disk is 17 cells wide; 200 reaches 14, for a width of 29.
    const GameShape shapes[] = {
        // Maps smaller than the view disk: offsets wrap onto each other.
        {"two cells", 1, 2, 2, 77, 0, 0},
        {"one row", 1, 13, 2, 77, 10, 30},
        {"one column", 11, 1, 3, 77, 10, 30},
        {"odd and even sides below the radius", 5, 8, 2, 77, 15, 25},
        {"narrower than the disk only across", 30, 6, 3, 77, 10, 15},
        {"narrower than the disk only down", 7, 33, 2, 77, 10, 15},
        {"a disk larger than the map both ways", 12, 15, 4, 200, 10, 20},
        // Larger maps, where most ants see without wrapping and some see
        // across each of the four edges.
        {"the usual radius", 36, 41, 3, 77, 12, 6},
        {"a small radius", 24, 30, 2, 5, 10, 10},
        {"only the own cell", 20, 21, 2, 0, 10, 10},
        {"many players, dense", 30, 30, 6, 77, 5, 25},
    };
    // The kinds of line the games showed, so that a change of the rules that
    // leaves, say, no ant dying cannot make the comparison weaker unnoticed.
    std::string kinds;
    // Collects the first letter of each line. The block must end in a newline: the last search
    // then lands on the block's size and stops the loop, whereas a failed search plus one would
    // wrap to 0 and start over.
    const auto note_kinds = [&](const std::string& block) {
        for (std::size_t line = 0; line < block.size(); line = block.find('\n', line) + 1) {
            if (kinds.find(block[line]) == std::string::npos) {
                kinds += block[line];
            }
        }
    };
    for (const GameShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Seeded from the size, so a shape draws the same numbers on each run; the map and then
        // the orders take from this one sequence.
        std::mt19937 random(static_cast<std::mt19937::result_type>(shape.rows * 1000 + shape.cols));
        Settings settings;
        settings.viewradius2 = shape.viewradius2;
        settings.food_rate = 1;
        settings.seed = 7;
        World world(random_map(shape, random), settings);
        ViewWriter views(world, shape.viewradius2);
        PlainViews plain(world, shape.viewradius2);
        for (int turn = 0; turn < 40; ++turn) {
            for (int player = 0; player < world.players(); ++player) {
                // Computed once and kept, because a second call would find the new water already
                // marked and leave it out.
                const std::string expected = plain.turn_block(player);
                ASSERT_EQ(views.turn_block(player), expected)
                    << "turn " << world.turn() + 1 << ", player " << player;
                note_kinds(expected);
            }
            // Resolved only after every player's block, so that all of them describe the same
            // state.
            world.resolve(random_orders(world, random));
        }
        // Shows the state after the last resolve, which no turn block has covered.
        for (int player = 0; player < world.players(); ++player) {
            ASSERT_EQ(views.end_block(player), plain.end_block(player)) << "player " << player;
        }
    }
    // Judged over all shapes together; a single small map need not show every kind.
    for (char kind : {'w', 'f', 'h', 'a', 'd'}) {
        EXPECT_NE(kinds.find(kind), std::string::npos) << "no game showed a line " << kind;
    }
}

} // namespace
} // namespace arena::test
