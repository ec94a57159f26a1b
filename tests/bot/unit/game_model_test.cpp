// The game model: numbers, settings lines, object lines, the grid and the
// per-turn lists built from it.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "game/ants.hpp"
#include "tests/bot/unit/test_support.hpp"
#include "tests/support/files.hpp"

namespace {

using game::game_setup;
using game::turn_state;
using support::read_file;

// Feeds text to the three stages of the game model and checks what each leaves behind. Settings
// lines go through _init_ants into a game_setup, object lines go through _init_map into that
// setup's grid, and _init_game turns the grid into the ant, food and hill lists of a turn_state.
// The turn tests that need cells fill the grid directly with load_grid, so they do not depend on
// line parsing. The stages also write log.txt in the working directory, so a test that compares
// that file deletes it first.
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();

TEST(ParseNumber, FollowsAtoiInsideTheTextAndSaturates) {
    // Leading white space and one sign are accepted, and reading stops at the first byte that is
    // no digit, so "- 5" gives 0 and "12 34" gives 12. Values beyond 32 bits clamp to the nearer
    // limit instead of wrapping. The last text is built with its length, 3, so that the zero byte
    // and the 8 behind it really reach the parser.
    const struct {
        std::string text;
        std::int32_t value;
    } cases[] = {
        {"", 0},
        {"42", 42},
        {" \t\v\f\r-17x", -17},
        {"+5", 5},
        {"- 5", 0},
        {"abc", 0},
        {"12 34", 12},
        {"2147483647", int32_max},
        {"2147483648", int32_max},
        {"99999999999999999999999", int32_max},
        {"-2147483648", int32_min},
        {"-2147483649", int32_min},
        {std::string("7\0"
                     "8",
                     3),
         7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(game::parse_number(c.text), c.value) << '"' << c.text << '"';
    }
}

// A settings block of one line (and "ready") sets one field; the table says
// which, by the line's first, second and fifth bytes.
TEST(Settings, KeyBytesChooseTheField) {
    using Field = std::int32_t game_setup::*;
    // For a 't' line the fifth byte decides: "turntime" and "tabct" both have 't' there and set
    // turn_time, while "turns" has 's' and sets turns. A blank must follow the key, so "rows"
    // alone sets nothing, but "rows x" does write a 0.
    const struct {
        const char* line;
        Field set; // null: nothing is set
        std::int32_t value;
    } cases[] = {
        {"loadtime 3000", &game_setup::load_time, 3000},
        {"turntime 500", &game_setup::turn_time, 500},
        {"turns 7", &game_setup::turns, 7},
        {"turn 9", &game_setup::turns, 9}, // the fifth byte is the blank
        {"t 5", &game_setup::turns, 5},    // shorter than five bytes
        {"tabct 5", &game_setup::turn_time, 5},
        {"rows 24", &game_setup::rows, 24},
        {"r 7", &game_setup::rows, 7},
        {"cols 36", &game_setup::cols, 36},
        {"viewradius2 77", &game_setup::view_radius2, 77},
        {"attackradius2 5", &game_setup::attack_radius2, 5},
        {"spawnradius2 1", &game_setup::spawn_radius2, 1},
        {"sp 3", &game_setup::spawn_radius2, 3},
        {"s 3", &game_setup::seed, 3},
        {"seed -4", &game_setup::seed, -4},
        {"rows 12abc", &game_setup::rows, 12},
        {"rows x", &game_setup::rows, 0},
        {"rows 99999999999", &game_setup::rows, int32_max},
        {"Rows 5", nullptr, 0},
        {"player_seed 42", nullptr, 0},
        {"rows", nullptr, 0},
        {"r", nullptr, 0},
        {"", nullptr, 0},
    };
    // A value that no case expects, so a field that was wrongly written shows up, even one set to
    // 0 as by "rows x".
    const std::int32_t untouched = 1234;
    for (const auto& c : cases) {
        game_setup setup;
        for (Field f :
             {&game_setup::load_time, &game_setup::turn_time, &game_setup::rows, &game_setup::cols,
              &game_setup::turns, &game_setup::view_radius2, &game_setup::attack_radius2,
              &game_setup::spawn_radius2, &game_setup::seed}) {
            setup.*f = untouched;
        }
        game::_init_ants(std::string(c.line) + "\nready\n", setup);
        for (Field f :
             {&game_setup::load_time, &game_setup::turn_time, &game_setup::rows, &game_setup::cols,
              &game_setup::turns, &game_setup::view_radius2, &game_setup::attack_radius2,
              &game_setup::spawn_radius2, &game_setup::seed}) {
            // A null member pointer equals none of the nine, so for those cases every field must
            // still hold the marker value.
            EXPECT_EQ(setup.*f, f == c.set ? c.value : untouched) << c.line;
        }
    }
}

TEST(Settings, LaterLinesWinAndReadyIsNeverASetting) {
    game_setup setup;
    // "turn" and "turns" reach the same field, so the 500 replaces the 0. "ready" starts with the
    // same byte as "rows", yet it must leave rows at 4.
    game::_init_ants("turn 0\nturns 500\nrows 3\nrows 4\nready\n", setup);
    EXPECT_EQ(setup.turns, 500);
    EXPECT_EQ(setup.rows, 4);

    // A second call on the same setup keeps the fields that its text does not mention.
    game::_init_ants("ready\n", setup);
    EXPECT_EQ(setup.rows, 4);

    // A zero byte ends a line's text; the line after it is still a line.
    game::_init_ants(std::string("rows 8\0junk\ncols 9\nready\n", 25), setup);
    // The length 25 covers the whole literal, zero byte included; without it the string would end
    // after "rows 8" and the cols line would never be seen.
    EXPECT_EQ(setup.rows, 8);
    EXPECT_EQ(setup.cols, 9);
}

TEST(Settings, TraceBeginsANewLogWithAnEmptyMapField) {
    std::remove("log.txt");
    {
        // Leaves text from an earlier run in the file. Closing it flushes the text to disk before
        // _init_ants writes, so the exact comparison below fails if the log were appended to.
        std::FILE* old = std::fopen("log.txt", "w");
        std::fputs("old run\n", old);
        std::fclose(old);
    }
    game_setup setup;
    game::_init_ants("rows 5\ncols 6\nloadtime 1\nturntime 2\nturns 3\nviewradius2 4\n"
                     "attackradius2 5\nspawnradius2 6\nseed 7\nready\n",
                     setup);
    EXPECT_EQ(read_file("log.txt"), "GAME: [5,6]\nload time = 1\nturn time = 2\nturns = 3\n"
                                    "view radius = 4\nattack radius = 5\nspawn radius = 6\n"
                                    "seed = 7\nMAP[5,6]: \n");
}

game_setup setup_of(std::int32_t rows, std::int32_t cols) {
    game_setup setup;
    setup.rows = rows;
    setup.cols = cols;
    return setup;
}

// The byte that the turn's lines leave in cell (1, 2) of a 4 x 5 grid.
unsigned char cell_after(const std::string& lines) {
    // Row 1 and column 2 differ and both orders fit a 4 x 5 grid, so a mix-up of the two would
    // write (2, 1) and leave a '.' here.
    game_setup setup = setup_of(4, 5);
    game::_init_map(lines + "go\n", setup);
    return setup.map.at(1, 2);
}

TEST(MapGrid, ObjectLinesWriteTheirCell) {
    // The owner byte is shifted by a fixed amount, modulo 256. A live ant adds 49, so '1' (49)
    // becomes 98, 'b'; on a hill it adds 17, so '4' (52) becomes 69, 'E'. A dead ant adds 80, so
    // '2' (50) becomes 0x82. A missing owner counts as 255, which makes a dead ant 255 + 80 - 256
    // = 79, 'O'.
    const struct {
        std::string lines;
        unsigned char cell;
    } cases[] = {
        {"w 1 2\n", '%'},
        {"f 1 2\n", '*'},
        {"h 1 2 3\n", '3'},
        {"a 1 2 1\n", 'b'},
        {"d 1 2 2\n", 0x82},
        {"h 1 2 0\na 1 2 4\n", 'E'}, // an ant seen on a hill
        {"a 1 2 0\nh 1 2 1\n", '1'}, // the later line wins
        {"a 1 2 0\nd 1 2 0\n", 0x80},
        {"a 1 2 0\nf 1 2\n", '*'},
        {"a 1 2 12\n", 'b'},      // the owner's first digit
        {"a 1 2\n", '0'},         // no owner: byte 255, plus 49, wraps
        {"h 1 2 0\na 1 2\n", 16}, // 255 + 17 on a hill
        {"h 1 2\n", 255},
        {"d 1 2\n", 'O'},
        {"a 1 2 \n", '\n' + 49}, // the owner byte is the newline
        {"a 1 2  0\n", 49},      // the owner byte is a blank
        {"x 1 2 0\n", '.'},
        {"w 1\n", '.'}, // fewer than two blanks
        {"w 1 2 extra fields\n", '%'},
        {"\nw 1 2\n", '%'}, // empty lines are passed over
    };
    for (const auto& c : cases) {
        // Compared as int so that a failure prints byte values, since several of them are not
        // printable characters.
        EXPECT_EQ(static_cast<int>(cell_after(c.lines)), static_cast<int>(c.cell)) << c.lines;
    }
}

TEST(MapGrid, FieldsAreReadByPositionInsideTheLine) {
    game_setup setup = setup_of(4, 5);
    // The row field starts at the third byte whatever precedes it; the column
    // field starts right after the row field.
    game::_init_map("ab 3 4\ngo\n", setup);
    // The third byte of "ab 3 4" is the blank before the 3, so the row field is empty and 3 is the
    // column. No owner is found, and the ant's byte wraps to 48, which is '0'.
    EXPECT_EQ(setup.map.at(0, 3), '0');
    // An empty row field reads as row 0.
    game::_init_map("w  3\ngo\n", setup);
    EXPECT_EQ(setup.map.at(0, 3), '%');
}

TEST(MapGrid, CoordinatesOutsideTheGridWriteNothing) {
    // Each axis needs its own check: in a 4 x 5 grid "w 1 5" would have the flat index 1 * 5 + 5 =
    // 10, which is the valid cell (2, 0). Coordinates are not wrapped either, or row -1 would mark
    // row 3.
    for (const char* line : {"w -1 2\n", "w 4 2\n", "w 1 5\n", "w 1 -1\n", "w 99999999999 0\n"}) {
        game_setup setup = setup_of(4, 5);
        game::_init_map(std::string(line) + "go\n", setup);
        EXPECT_EQ(std::string(setup.map.cells.begin(), setup.map.cells.end()), std::string(20, '.'))
            << line;
    }
}

TEST(MapGrid, ALineBeginningWithAZeroByteEndsTheObjects) {
    game_setup setup = setup_of(4, 5);
    game::_init_map(std::string("w 0 0\n\0w 0 1\nw 0 2\ngo\n", 22), setup);
    EXPECT_EQ(setup.map.at(0, 0), '%');
    // The well-formed line for (0, 2) is ignored too, so the zero byte ends the whole list, unlike
    // an empty line, which is skipped.
    EXPECT_EQ(setup.map.at(0, 1), '.');
    EXPECT_EQ(setup.map.at(0, 2), '.');
}

TEST(MapGrid, WaterStaysOtherObjectsLastOneTurnAndTheDumpShowsThePreviousTurn) {
    std::remove("log.txt");
    game_setup setup = setup_of(2, 3);
    game::_init_map("w 0 0\nf 1 1\ngo\n", setup);
    // This turn reports no objects, so the water that stays and the food that goes are the grid's
    // own doing. The dump is written before the turn's lines are applied, hence the first one is
    // all land.
    game::_init_map("go\n", setup);
    EXPECT_EQ(std::string(setup.map.cells.begin(), setup.map.cells.end()), "%.....");
    EXPECT_EQ(read_file("log.txt"),
              "\nCURRENT MAP [2,3]:\n...\n...\n\nCURRENT MAP [2,3]:\n%..\n.*.\n");
}

TEST(MapGrid, ANewMapSizeMakesAFreshGrid) {
    std::remove("log.txt");
    game_setup setup = setup_of(2, 2);
    game::_init_map("w 0 0\ngo\n", setup);
    // Changing the width between turns makes _init_map drop the old cells; the water at (0, 0) is
    // gone even from the dump that opens this turn.
    setup.cols = 3;
    game::_init_map("go\n", setup);
    EXPECT_EQ(std::string(setup.map.cells.begin(), setup.map.cells.end()), "......");
    EXPECT_EQ(read_file("log.txt"),
              "\nCURRENT MAP [2,2]:\n..\n..\n\nCURRENT MAP [2,3]:\n...\n...\n");
}

TEST(MapGrid, AnEmptyMapSizeHasNoCells) {
    // The pair of -2 has the positive product 4, so emptiness must be judged by each side and not
    // by the number of cells.
    for (auto [rows, cols] : {std::pair{0, 5}, std::pair{3, 0}, std::pair{-2, -2}}) {
        std::remove("log.txt");
        game_setup setup = setup_of(rows, cols);
        game::_init_map("w 0 0\ngo\n", setup);
        EXPECT_TRUE(setup.map.cells.empty());
        EXPECT_EQ(read_file("log.txt"),
                  "\nCURRENT MAP [" + std::to_string(rows) + "," + std::to_string(cols) + "]:\n");
    }
}

TEST(MapGrid, AMapOfMoreThan2147483647CellsIsFatal) {
    // 65536 * 32768 is 2147483648, one more than the largest 32-bit signed value.
    game_setup setup = setup_of(65536, 32768);
    EXPECT_THROW(game::_init_map("go\n", setup), std::runtime_error);
}

// Builds the turn state of a grid given as text rows.
void load_grid(game_setup& setup, const std::vector<std::string>& rows) {
    setup.rows = static_cast<std::int32_t>(rows.size());
    setup.cols = static_cast<std::int32_t>(rows[0].size());
    setup.map.exists = true;
    setup.map.rows = setup.rows;
    setup.map.cols = setup.cols;
    setup.map.cells.clear();
    for (const std::string& row : rows) {
        setup.map.cells.insert(setup.map.cells.end(), row.begin(), row.end());
    }
}

TEST(TurnState, IdsFollowTheAntsToTheCellsTheirOrdersLeadTo) {
    std::remove("log.txt");
    game_setup setup;
    turn_state state;
    // New ants take the number after last_ant_id, so -1 makes the first id 0. Ids are given in the
    // order the cells are met, from the top left, while the list ends up in the reverse order.
    state.last_ant_id = -1;
    load_grid(setup, {".....a", "......", "......", ".a....", "......"});
    game::_init_game(setup, state);
    ASSERT_EQ(state.my_count(), 2);
    EXPECT_EQ(state.my_ants[0].id, 1); // (3,1), stored first, met last
    EXPECT_EQ(state.my_ants[0].row, 3);
    EXPECT_EQ(state.my_ants[1].id, 0); // (0,5)
    EXPECT_TRUE(state.food.empty() && state.hills.empty() && state.enemy_ants.empty());
    EXPECT_EQ(read_file("log.txt"), "\nFOUND: a->2  e->0  f->0  d->0  h->0\n");

    // The ant of id 0 was ordered south; the other got no order.
    state.my_ants[1].row = 1;
    load_grid(setup, {"......", ".....a", "......", ".a....", "....a."});
    game::_init_game(setup, state);
    ASSERT_EQ(state.my_count(), 3);
    EXPECT_EQ(state.my_ants[0].id, 2); // (4,4), new
    EXPECT_EQ(state.my_ants[1].id, 1); // (3,1)
    EXPECT_EQ(state.my_ants[2].id, 0); // (1,5)
}

TEST(TurnState, TwoEntriesOnOneCellGiveTheLowerSlotsId) {
    game_setup setup;
    turn_state state;
    // Both entries claim (0,0), where the new map has one ant: it takes 7 from the lower slot, and
    // id 8 is dropped. The ant on (1,0) matches neither and gets 8 + 1 = 9.
    state.my_ants = {{7, 0, 0}, {8, 0, 0}};
    state.last_ant_id = 8;
    load_grid(setup, {"a.", "a."});
    game::_init_game(setup, state);
    ASSERT_EQ(state.my_count(), 2);
    EXPECT_EQ(state.my_ants[0].id, 9); // (1,0) is new
    EXPECT_EQ(state.my_ants[1].id, 7);
}

TEST(TurnState, CellClassesFillTheLists) {
    std::remove("log.txt");
    game_setup setup;
    turn_state state;
    state.last_ant_id = -1;
    // One cell of each kind. 'A' and 'D' stand for an ant on a hill and go into two lists each,
    // '3' is a bare hill, and '?' and '%' go into none. The last row is given its length so that
    // its zero byte is kept.
    load_grid(setup, {std::string("A*3D"), std::string("b\x83?%"), std::string("..\0c", 4)});
    game::_init_game(setup, state);
    EXPECT_EQ(read_file("log.txt"), "\nFOUND: a->1  e->4  f->1  d->1  h->3\n");

    ASSERT_EQ(state.hill_count(), 3); // reverse row-major: D, 3, A
    EXPECT_EQ(state.hills[0].player, 3);
    EXPECT_EQ(state.hills[0].col, 3);
    EXPECT_EQ(state.hills[1].player, 3);
    EXPECT_EQ(state.hills[1].col, 2);
    EXPECT_EQ(state.hills[2].player, 0);

    ASSERT_EQ(state.enemy_count(), 4); // the zero byte, c, b and D
    EXPECT_EQ(state.enemy_ants[0].player, 'c' - 'a');
    // A zero byte is taken for an enemy ant, and its player number is 0 - 97.
    EXPECT_EQ(state.enemy_ants[1].player, -'a');
    EXPECT_EQ(state.enemy_ants[2].player, 1);
    EXPECT_EQ(state.enemy_ants[3].player, 3);

    ASSERT_EQ(state.dead_count(), 1);
    EXPECT_EQ(state.dead_ants[0].player, 3);
    // The dead ant's byte 0x83 gave player 3 above, and _init_game then overwrote its cell with
    // '!'.
    EXPECT_EQ(setup.map.at(1, 1), '!');
    ASSERT_EQ(state.my_count(), 1);
    EXPECT_EQ(state.food_count(), 1);
}

TEST(TurnState, AMapWithoutCellsGivesEmptyLists) {
    std::remove("log.txt");
    game_setup setup = setup_of(0, 7);
    turn_state state;
    // An entry left from an earlier turn must not survive when there are no cells to scan.
    state.my_ants = {{0, 1, 1}};
    game::_init_game(setup, state);
    EXPECT_EQ(state.my_count(), 0);
    EXPECT_EQ(read_file("log.txt"), "\nFOUND: a->0  e->0  f->0  d->0  h->0\n");
}

} // namespace
