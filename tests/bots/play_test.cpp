// Plays scripted games against the built sample bots and checks what they
// answer: legal orders every turn, and the first step of each strategy.

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "grid.hpp"
#include "tests/bots/ascii_map.hpp"
#include "tests/support/child.hpp"
#include "tests/support/scratch_directory.hpp"

namespace bots {
namespace {

using testing::AsciiMap;

// What script() needs to write a whole game in advance. Without end_block the input simply stops
// after the last turn's go.
struct Game {
    AsciiMap map;
    int turns = 1;
    std::uint64_t seed = 7;
    int viewradius2 = 77;
    bool end_block = true;
};

// The engine's side of a game in which nothing ever moves: every turn shows
// the same map, water only on the first turn as the engine sends it.
std::string script(const Game& game) {
    // One view serves all turns, because the script does not react to the bot's orders.
    const View view = testing::view_of(game.map);
    std::ostringstream out;
    out << "turn 0\nloadtime 3000\nturntime 500\nrows " << game.map.size() << "\ncols "
        << game.map[0].size() << "\nturns " << game.turns << "\nviewradius2 " << game.viewradius2
        << "\nattackradius2 5\nspawnradius2 1\nplayer_seed " << game.seed << "\nready\n";
    for (int turn = 1; turn <= game.turns; ++turn) {
        out << "turn " << turn << '\n' << testing::view_lines(view, turn == 1) << "go\n";
    }
    // The end block also closes with go, but the bot is not expected to answer it, which the block
    // counts in the tests rely on.
    if (game.end_block) {
        out << "end\nplayers 2\nscore 1 1\n" << testing::view_lines(view, false) << "go\n";
    }
    return out.str();
}

// A bot's output cut at its go lines. Block 0 answers the settings and block n answers turn n.
// Lines after the last go land in unterminated, so a bot that closed its every answer leaves that
// empty.
struct Answers {
    int status = -1;
    // The lines the bot wrote before each of its `go` lines.
    std::vector<std::vector<std::string>> blocks;
    std::string unterminated;
};

// Runs the bot to its end in a fresh directory with the whole script as its input. No dialogue is
// needed, since the script is fixed before the bot starts.
Answers play(const char* bot, const Game& game) {
    const support::ScratchDirectory dir("bots-play");
    const support::RunResult run = support::run({bot}, dir.path(), script(game));

    Answers answers;
    // Death by a signal becomes -1, so it cannot pass for the status 0 that the tests expect.
    answers.status = run.exit.signalled ? -1 : run.exit.code;
    std::istringstream out(run.out);
    std::vector<std::string> block;
    for (std::string line; std::getline(out, line);) {
        if (line == "go") {
            answers.blocks.push_back(block);
            block.clear();
        } else {
            block.push_back(line);
        }
    }
    for (const std::string& line : block) {
        answers.unterminated += line + "\n";
    }
    return answers;
}

// Checks one turn's orders against the map the bot was shown.
void expect_legal(const AsciiMap& map, const std::vector<std::string>& orders, int turn) {
    const Grid grid(static_cast<int>(map.size()), static_cast<int>(map[0].size()));
    const auto at = [&](int cell) { return testing::at(map, grid.cell(cell)); };
    // Maps each own ant to the cell where it ends the turn. All start on their own cell, so an ant
    // without an order counts as staying and can still be run into.
    std::map<int, int> destination;
    for (int cell = 0; cell < grid.size(); ++cell) {
        if (at(cell) == 'a') {
            destination[cell] = cell;
        }
    }
    std::set<int> ordered;
    for (const std::string& order : orders) {
        std::istringstream fields(order);
        std::string o;
        Cell cell;
        std::string letter;
        std::string rest;
        // A failed ASSERT leaves only this function. The calling test goes on with the next turn.
        ASSERT_TRUE(fields >> o >> cell.row >> cell.col >> letter)
            << "turn " << turn << ": " << order;
        // A fifth field must not exist, so "o 1 2 n x" fails.
        ASSERT_FALSE(fields >> rest) << "turn " << turn << ": " << order;
        ASSERT_EQ(o, "o") << order;
        ASSERT_TRUE(grid.contains(cell)) << order;
        const int ant = grid.index(cell);
        ASSERT_EQ(at(ant), 'a') << "turn " << turn << ": no own ant: " << order;
        ASSERT_TRUE(ordered.insert(ant).second) << "turn " << turn << ": second order: " << order;
        // The whole field is compared with a one-letter string, so a longer word that begins with
        // a valid letter is no match.
        const auto d = std::find_if(kDirections.begin(), kDirections.end(), [&](Direction d) {
            return letter == std::string(1, direction_letter(d));
        });
        ASSERT_NE(d, kDirections.end()) << order;
        const int target = grid.neighbour(ant, *d);
        EXPECT_NE(at(target), '%') << "turn " << turn << ": into water: " << order;
        destination[ant] = target;
    }
    // Collisions are checked only after all orders are applied, because an ant may enter a cell
    // that another leaves in the same turn. Checking order by order would reject that.
    std::set<int> ends;
    for (const auto& [ant, end] : destination) {
        EXPECT_TRUE(ends.insert(end).second) << "turn " << turn << ": two own ants end on "
                                             << grid.cell(end).row << "," << grid.cell(end).col;
    }
}

const char* const kBots[] = {BOT_RANDOM, BOT_GATHERER, BOT_RAIDER};

// Twelve ants on thirty cells with water between them, so that many moves compete for the same
// cell.
const AsciiMap kCrowd = {
    "%%.%%%", "%aaa.%", "aaaa.a", "%a%aa.", ".a...%",
};

// A wider map with food, enemy ants and an enemy hill, which gives every strategy something to aim
// at.
const AsciiMap kField = {
    "....%....*..", ".aa.%..b....", ".aa.%...1...", "....%%%%....", "*........*..", "..a......b..",
};

TEST(SampleBots, EveryTurnsOrdersAreLegal) {
    for (const char* bot : kBots) {
        for (const AsciiMap* map : {&kCrowd, &kField}) {
            for (std::uint64_t seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(std::string(bot) + " seed " + std::to_string(seed));
                // With a squared view radius of 4, much of kField lies out of the ants' sight,
                // unlike the step tests, where everything is in view.
                const Game game{*map, 25, seed, 4, true};
                const Answers answers = play(bot, game);
                EXPECT_EQ(answers.status, 0);
                EXPECT_EQ(answers.unterminated, "");
                // 25 turns and the settings make 26. This has to be an ASSERT, because the loop
                // below indexes the blocks by turn number.
                ASSERT_EQ(answers.blocks.size(), 26u) << "one go for the settings and each turn";
                EXPECT_TRUE(answers.blocks[0].empty());
                for (int turn = 1; turn <= game.turns; ++turn) {
                    expect_legal(*map, answers.blocks[static_cast<std::size_t>(turn)], turn);
                }
            }
        }
    }
}

TEST(SampleBots, SameInputSameGameAndEndOfInputIsAnEnd) {
    for (const char* bot : kBots) {
        SCOPED_TRACE(bot);
        const Game game{kField, 10, 5, 4, false};
        const Answers first = play(bot, game);
        const Answers second = play(bot, game);
        EXPECT_EQ(first.status, 0);
        // Ten turns and the settings make 11. There is no end block here, so status 0 shows that
        // running out of input is a normal finish.
        EXPECT_EQ(first.blocks.size(), 11u);
        EXPECT_EQ(first.blocks, second.blocks);
    }
    // Only the seed differs from the game it is compared with, so the random bot must really use
    // it. Whole games are compared, because single turns could agree by chance.
    Game other_seed{kField, 10, 6, 4, false};
    EXPECT_NE(play(BOT_RANDOM, other_seed).blocks,
              play(BOT_RANDOM, Game{kField, 10, 5, 4, false}).blocks);
}

// One turn on a small map that is all in view, so that no ant explores and
// only the strategy's own targets move ants.
std::vector<std::string> first_orders(const char* bot, const AsciiMap& map) {
    // The maps in these cases have at most 5 rows and 9 columns, so no two cells are further apart
    // than 2 * 2 + 4 * 4 = 20, well within 400.
    const Answers answers = play(bot, Game{map, 1, 1, 400, true});
    EXPECT_EQ(answers.status, 0);
    EXPECT_EQ(answers.blocks.size(), 2u);
    // The EXPECT above does not stop the function, so the size is tested again before block 1 is
    // read. A failed run yields no orders.
    std::vector<std::string> orders =
        answers.blocks.size() > 1 ? answers.blocks[1] : std::vector<std::string>{};
    // Sorting frees the cases from the order in which a bot writes its lines. The expected lists
    // must therefore be sorted too.
    std::sort(orders.begin(), orders.end());
    return orders;
}

struct StepCase {
    const char* name;
    const char* bot;
    AsciiMap map;
    std::vector<std::string> orders;
};

TEST(SampleBots, StepTowardsTheirTargets) {
    // Each map leaves one right first step. Behind water, the wall row at the bottom closes the
    // way over the edge, so the ant goes west and round through column 0. With one food, the ants
    // are 2 and 4 steps away, and the farther one must get no order. The raider passes up food one
    // step away for a hill or an ant three steps away. In the last case the map has two rows, so
    // north and south both reach the food, and north is expected.
    const StepCase cases[] = {
        {"gatherer: food next door", BOT_GATHERER, {".....", ".a*..", "....."}, {"o 1 1 e"}},
        {"gatherer: food across the edge",
         BOT_GATHERER,
         {"..*..", ".....", "....%", "..a.."},
         {"o 3 2 s"}},
        {"gatherer: one food, the nearer ant takes it",
         BOT_GATHERER,
         {".........", ".a.*...a.", "........."},
         {"o 1 1 e"}},
        {"gatherer: food behind water",
         BOT_GATHERER,
         {"..*..", ".%%%%", "..a..", ".....", "%%%%%"},
         {"o 2 2 w"}},
        {"raider: enemy hill next door", BOT_RAIDER, {".....", ".a1..", "....."}, {"o 1 1 e"}},
        {"raider: hill before ants and food",
         BOT_RAIDER,
         {".........", "...*.....", "..ba..1..", "........."},
         {"o 2 3 e"}},
        {"raider: enemy ant before food",
         BOT_RAIDER,
         {".........", "...*.....", "...a..b.."},
         {"o 2 3 e"}},
        {"raider: food when nothing else", BOT_RAIDER, {"...*.....", "...a....."}, {"o 1 3 n"}},
    };
    for (const StepCase& c : cases) {
        EXPECT_EQ(first_orders(c.bot, c.map), c.orders) << c.name;
    }
}

} // namespace
} // namespace bots
