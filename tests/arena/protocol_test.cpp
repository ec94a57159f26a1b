// What the bots are sent and how their answers are read.
#include <gtest/gtest.h>

#include "core/orders.hpp"
#include "protocol/orders.hpp"
#include "protocol/views.hpp"
#include "tests/arena/fixtures.hpp"

namespace arena::test {
namespace {

// Checks the text protocol between arena and bots in both directions. Outgoing text is made from a
// hand-drawn World by ViewWriter, split into lines here and compared with the exact lines a player
// should get; the writer remembers what it has sent, so the order of turn_block calls matters.
// Incoming text goes through parse_answer_line, which judges only the form of a line, and then
// OrderSheet, which judges the order against the world. An order can thus be well formed and still
// be ignored.
std::vector<std::string> lines_of(const std::string& block) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The newline that closes a block adds no empty last line: for "a\nb\n" start goes 0, 2, 4 and
    // stops at the size, 4. A blank line inside a block is kept as an empty string.
    while (start < block.size()) {
        const std::size_t end = block.find('\n', start);
        lines.push_back(block.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(ArenaProtocol, SettingsBlockIsExact) {
    Settings settings;
    settings.turns = 120;
    // The whole text is compared, so the order of the lines and the final newline count too. Only
    // turns was set above; the times and radii are the defaults of Settings.
    EXPECT_EQ(settings_block(settings, 24, 36, 1234567),
              "turn 0\nloadtime 3000\nturntime 500\nrows 24\ncols 36\nturns 120\n"
              "viewradius2 77\nattackradius2 5\nspawnradius2 1\nplayer_seed 1234567\nready\n");
    // Every seat gets its own seed, the same for the same game seed.
    EXPECT_NE(player_seed(7, 0), player_seed(7, 1));
    EXPECT_EQ(player_seed(7, 1), player_seed(7, 1));
    EXPECT_GE(player_seed(7, 2), 0);
}

// Three players side by side on a map small enough for everyone to see all.
MapData three_player_map() {
    return map_of(
        {"0.a.%.1.b.%.2.c.%", ".................", ".................", "................."}, 3);
}

TEST(ArenaProtocol, ViewsNumberPlayersFromTheRecipientAndSendWaterOnce) {
    // Owners are counted on from the recipient, (owner − recipient + 3) % 3. For player 1 its own
    // hill and ant get 0, player 2's get 1 and player 0's get (0 − 1 + 3) % 3 = 2.
    const MapData map = three_player_map();
    World world(map, quiet_settings());
    ViewWriter views(world, 400);
    const std::vector<std::string> first = lines_of(views.turn_block(1));
    const std::vector<std::string> expected = {"turn 1",  "w 0 4",    "w 0 10",   "w 0 16",
                                               "h 0 0 2", "h 0 6 0",  "h 0 12 1", "a 0 2 2",
                                               "a 0 8 0", "a 0 14 1", "go"};
    EXPECT_EQ(first, expected);
    // No ant moves, but the turn still advances, so the next block is for turn 2.
    world.resolve({});
    // This must be the same writer as before, since it holds which water each player has been
    // sent.
    const std::vector<std::string> second = lines_of(views.turn_block(1));
    EXPECT_EQ(second.front(), "turn 2");
    for (const std::string& line : second) {
        EXPECT_NE(line[0], 'w') << "water sent twice: " << line;
    }
    // Another player still gets the water the first time it looks.
    EXPECT_EQ(lines_of(views.turn_block(2))[1], "w 0 4");
}

TEST(ArenaProtocol, ViewsShowOnlyWhatLiesInViewAndTheDeadOfTheLastTurn) {
    std::vector<std::string> rows(12, std::string(30, '.'));
    // Player 0's hill is out of its own sight: its one surviving ant, on (3, 3), is 5² + 12² = 169
    // away in squared distance, against the 30 given to the writer. The dead on (5, 5) and (5, 7)
    // are 8 and 20 away and are seen.
    rows[8][15] = '0';
    rows[6][20] = '1';
    rows[3][3] = 'a';
    rows[5][5] = 'a';
    rows[5][7] = 'b';   // dies in battle with the ant on (5, 5)
    rows[11][25] = 'b'; // far from player 0
    World world(map_of(rows, 2), quiet_settings());
    ViewWriter views(world, 30);
    // The battle is fought even without moves. The views are taken only afterwards, as the dead
    // are reported in the turn that follows.
    world.resolve({});
    const std::vector<std::string> seen = lines_of(views.turn_block(0));
    const std::vector<std::string> expected = {"turn 2", "a 3 3 0", "d 5 5 0", "d 5 7 1", "go"};
    EXPECT_EQ(seen, expected);
    // Player 1 sees only around its last ant; the dead lie out of its view.
    const std::vector<std::string> other = lines_of(views.turn_block(1));
    // The ant is player 1's own, so its owner is written as 0.
    EXPECT_EQ(other, (std::vector<std::string>{"turn 2", "a 11 25 0", "go"}));
}

TEST(ArenaProtocol, EndBlockGivesScoresFromTheRecipient) {
    World world(three_player_map(), quiet_settings());
    ViewWriter views(world, 400);
    const std::vector<std::string> end = lines_of(views.end_block(2));
    // Stops the test before the fixed indexes below could run past a short block.
    ASSERT_GE(end.size(), 3u);
    EXPECT_EQ(end[0], "end");
    EXPECT_EQ(end[1], "players 3");
    EXPECT_EQ(end[2], "score 1 1 1");
    EXPECT_EQ(end.back(), "go");
}

TEST(ArenaProtocol, AnswerLinesAreReadInAnyCaseWithAnyBlanks) {
    struct Case {
        const char* line;
        bool order;
        long long row;
        long long col;
        Direction direction;
    };
    const Case orders[] = {{"o 3 4 n", true, 3, 4, Direction::north},
                           {"O 3 4 N", true, 3, 4, Direction::north},
                           {"o  3\t\t4   S", true, 3, 4, Direction::south},
                           {"  O 0 11 e \r", true, 0, 11, Direction::east},
                           {"o -1 2 W", true, -1, 2, Direction::west}};
    // The parser does not know the map: row −1 is read as it stands, and it is OrderSheet that
    // turns such a square down.
    for (const Case& test : orders) {
        const ParsedLine parsed = parse_answer_line(test.line);
        const auto* order = std::get_if<OrderLine>(&parsed);
        // Fatal, because the pointer is dereferenced in the next checks.
        ASSERT_NE(order, nullptr) << test.line;
        EXPECT_EQ(order->row, test.row) << test.line;
        EXPECT_EQ(order->col, test.col) << test.line;
        EXPECT_EQ(order->direction, test.direction) << test.line;
    }
    for (const char* go : {"go", "GO", "Go ", "\tgo\r"}) {
        EXPECT_TRUE(std::holds_alternative<GoLine>(parse_answer_line(go))) << go;
    }
    // A line of blanks is a kind of its own, not a malformed order.
    EXPECT_TRUE(std::holds_alternative<BlankLine>(parse_answer_line("  \t")));
    // Each line fails as a whole: a part missing or left over, a word where a number or a single
    // letter belongs, or a number too large for long long, whose maximum has 19 digits against the
    // 20 here.
    for (const char* bad : {"o 3 4", "o 3 4 n x", "o three 4 n", "o 3 4 north", "o 3 4 q",
                            "move 3 4 n", "go now", "gone", "g o", "o 99999999999999999999 1 n"}) {
        EXPECT_TRUE(std::holds_alternative<BadLine>(parse_answer_line(bad))) << bad;
    }
}

TEST(ArenaProtocol, OrdersAreIgnoredForEveryReasonWithItsOwnMessage) {
    // Player 0's ant on (1, 1) has water to its east; player 1's ant on (1, 4).
    World world(map_of({"0.....", ".a%.b.", "......", ".....1"}, 2), quiet_settings());
    OrderSheet sheet(world);
    // add returns nothing when it accepts an order and the reason when it does not. This accepted
    // order is what makes the first case below a second order for the same ant.
    EXPECT_FALSE(sheet.add(0, 1, 1, Direction::north));
    const struct {
        long long row;
        long long col;
        Direction direction;
        const char* reason;
    } ignored[] = {
        {1, 1, Direction::south, "already has an order"},
        {2, 2, Direction::north, "no ant of yours"},
        {1, 4, Direction::north, "no ant of yours"}, // the enemy's ant
        {-1, 1, Direction::north, "no ant of yours"},
        {1, 600, Direction::north, "no ant of yours"},
    };
    for (const auto& order : ignored) {
        const auto reason = sheet.add(0, order.row, order.col, order.direction);
        ASSERT_TRUE(reason) << order.row << "," << order.col;
        EXPECT_NE(reason->find(order.reason), std::string::npos) << *reason;
    }
    // A new sheet, because on the first one the ant on (1, 1) already has its order.
    OrderSheet fresh(world);
    const auto water = fresh.add(0, 1, 1, Direction::east);
    ASSERT_TRUE(water);
    // The message names the square the ant would enter, not the one it stands on.
    EXPECT_NE(water->find("(1, 2) is water"), std::string::npos) << *water;
    // An ignored order leaves the ant free for a valid one.
    EXPECT_FALSE(fresh.add(0, 1, 1, Direction::west));
    EXPECT_EQ(fresh.moves().size(), 1u);
}

} // namespace
} // namespace arena::test
