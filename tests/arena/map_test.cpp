// Map files and the map generator.
#include <deque>
#include <gtest/gtest.h>

#include "map/generator.hpp"
#include "map/geometry.hpp"
#include "map/map.hpp"
#include "tests/arena/fixtures.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

// One row of each kind of cell is traced by index. Cells are read row by row, so the hills come
// out as 0 at column 0, then B at column 3 and 1 at column 4 of the second row, which puts B at
// hills[1]. The ants come out as a, b and B, which puts B at ants[2].
TEST(ArenaMapFile, ReadsHeadersInAnyOrderCommentsAndEveryCellKind) {
    const MapData map = parse_map("# a map\n\nplayers 2\ncols 5\nrows 2\n"
                                  "m 0a*%.\n"
                                  "# between rows\n"
                                  "m .b.B1\n",
                                  "x.map");
    EXPECT_EQ(map.rows, 2);
    EXPECT_EQ(map.cols, 5);
    EXPECT_EQ(map.players, 2);
    // Water is one flat array in row order: the % stands in row 0, column 3 of 5 columns, so index
    // 0 * 5 + 3 = 3 is the one set.
    EXPECT_EQ(map.water, (std::vector<unsigned char>{0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(map.hills.size(), 3u);
    EXPECT_EQ(map.hills[1].owner, 1); // the B: an ant on its own hill
    EXPECT_EQ(map.hills[1].col, 3);
    ASSERT_EQ(map.ants.size(), 3u);
    EXPECT_EQ(map.ants[2].owner, 1);
    EXPECT_EQ(map.food.size(), 1u);
    // Writing and reading again gives the same map.
    const MapData again = parse_map(format_map(map), "y.map");
    // The two maps are compared by their written text, so this covers what format_map writes and
    // nothing it might leave out.
    EXPECT_EQ(format_map(again), format_map(map));
}

TEST(ArenaMapFile, RefusesBrokenMapsWithFileLineAndReason) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"rows 2\ncols 3\nplayers 2\nm 0...\nm ..1\n", "x.map:4: row has 4 cells, expected 3"},
        {"rows 2\ncols 3\nplayers 2\nm 0.1\n", "x.map:4: map has 1 rows, expected 2"},
        {"rows 1\ncols 3\nplayers 2\nm 0.1\nm ...\n", "x.map:5: more than 1 map rows"},
        {"rows 1\ncols 3\nm 0.1\n", "x.map:3: map row before the header (missing players)"},
        {"rows 1\ncols 3\nplayers 2\nm 0.2\n",
         "x.map:4: cell 2 '2': player 2 on a map of 2 players"},
        {"rows 1\ncols 3\nplayers 2\nm 0.x\n", "x.map:4: cell 2: unknown character 'x'"},
        {"rows 1\ncols 3\nplayers 2\nm 0..\n", "x.map:4: player 1 has no hill"},
        {"rows 1\nrows 2\n", "x.map:2: rows given twice"},
        {"rows two\n", "x.map:1: rows needs a whole number, got \"two\""},
        {"players 11\n", "x.map:1: players 11 is out of range 2 to 10"},
        {"cols 0\n", "x.map:1: cols 0 is out of range"},
        {"rows 1\ncols 3\nplayers 2\nm 0.1\ncols 3\n", "x.map:5: cols after the map rows"},
        {"rows 1\ncols 3\nplayers 2\nsize 3\n", "x.map:4: unknown line \"size 3\""},
        {"", "x.map:1: missing rows, cols, players"},
        {"rows 2\ncols 3\nplayers 2\n", "x.map:3: map has 0 rows, expected 2"},
    };
    for (const auto& test : cases) {
        try {
            parse_map(test.text, "x.map");
            // Reached only if parse_map returns. It records a failure without leaving the loop, so
            // the remaining cases still run.
            ADD_FAILURE() << "accepted: " << test.text;
        } catch (const MapError& error) {
            // rfind with position 0 can match only at the start, so the message must begin with
            // the wanted text and may go on after it. That is why "cols 0 is out of range" is
            // enough without the range itself.
            EXPECT_EQ(std::string(error.what()).rfind(test.message, 0), 0u)
                << "got: " << error.what() << "\nwanted: " << test.message;
        }
    }
}

// The whole message is compared, including the system's own text for a file that does not exist,
// so a change in either the path prefix or the wording fails here.
TEST(ArenaMapFile, MissingFileIsAMapErrorNamingTheFileAndTheReason) {
    try {
        load_map("/nonexistent/arena.map");
        ADD_FAILURE() << "a missing file was loaded";
    } catch (const MapError& error) {
        EXPECT_STREQ(error.what(),
                     "/nonexistent/arena.map: cannot open: No such file or directory");
    }
}

// The lookup goes by name alone, so empty files will do. A name found in the start folder comes
// back as it was given, while a shipped map comes back with its folder in front.
TEST(ArenaMapFile, ABareNameThatIsNoFileHereIsAShippedMap) {
    const std::filesystem::path start = temporary_folder("maps-here");
    const std::filesystem::path shipped = temporary_folder("maps-shipped");
    for (const char* name : {"p2-24x24.map", "p4-40x40.map"}) {
        write_file_atomically(shipped / name, "");
    }
    // A file here shadows the shipped map of its name.
    write_file_atomically(start / "p2-24x24.map", "");
    write_file_atomically(start / "mine.map", "");
    // The last two names contain a slash. They come back unchanged although neither file was
    // created under the start folder: only a bare name is looked up among the shipped maps.
    const struct {
        const char* name;
        std::string found;
    } found[] = {
        {"p4-40x40.map", (shipped / "p4-40x40.map").string()},
        {"p2-24x24.map", "p2-24x24.map"},
        {"mine.map", "mine.map"},
        {"./p4-40x40.map", "./p4-40x40.map"},
        {"sub/p4-40x40.map", "sub/p4-40x40.map"},
    };
    for (const auto& test : found) {
        EXPECT_EQ(find_map_file(test.name, start, shipped), test.found) << test.name;
    }
    // Both messages are compared in full. The first name is one character short of p4-40x40.map
    // and gets a suggestion; the second is close to neither shipped name and must end after the
    // folder.
    const struct {
        const char* name;
        std::string message;
    } refused[] = {
        {"p4-40x4.map",
         "p4-40x4.map: cannot open: no such file here, nor among the shipped maps in " +
             shipped.string() + "; did you mean p4-40x40.map?"},
        {"nothing.map",
         "nothing.map: cannot open: no such file here, nor among the shipped maps in " +
             shipped.string()},
    };
    for (const auto& test : refused) {
        try {
            find_map_file(test.name, start, shipped);
            ADD_FAILURE() << "found " << test.name;
        } catch (const MapError& error) {
            EXPECT_EQ(error.what(), test.message);
        }
    }
}

// The land reached from a cell by steps over land.
std::vector<unsigned char> reachable(const MapData& map, int start) {
    // The neighbour of a cell is used as an index without a check, so this relies on Geometry
    // giving a valid cell for all four directions, at the edges of the map too.
    const Geometry geometry(map.rows, map.cols);
    std::vector<unsigned char> seen(map.water.size(), 0);
    std::deque<int> frontier{start};
    // Cells are marked when they enter the queue, not when they leave it, so no cell is queued
    // twice and the loop must end.
    seen[static_cast<std::size_t>(start)] = 1;
    while (!frontier.empty()) {
        const int cell = frontier.front();
        frontier.pop_front();
        for (int d = 0; d < 4; ++d) {
            const int next = geometry.neighbour(cell, static_cast<Direction>(d));
            if (!map.water[static_cast<std::size_t>(next)] &&
                !seen[static_cast<std::size_t>(next)]) {
                seen[static_cast<std::size_t>(next)] = 1;
                frontier.push_back(next);
            }
        }
    }
    return seen;
}

TEST(ArenaMapGenerator, EveryPlayerSeesTheSameMapAndReachesAllLand) {
    const GeneratorOptions cases[] = {{2, 24, 24, 1, 1},
                                      {3, 36, 72, 2, 1},
                                      {4, 40, 40, 3, 2},
                                      {8, 64, 64, 4, 1},
                                      {5, 30, 50, 9, 1}};
    // The shapes vary players, proportions and seed; the third also asks for two hills per player,
    // so 4 * 2 = 8 hills are expected there.
    for (const GeneratorOptions& options : cases) {
        const MapData map = generate_map(options);
        const std::string label = std::to_string(options.players) + " players " +
                                  std::to_string(options.rows) + "x" + std::to_string(options.cols);
        // An ASSERT, because the loops below take their bounds from map.players; a wrong count
        // ends the whole test here.
        ASSERT_EQ(map.players, options.players) << label;
        const Geometry geometry(map.rows, map.cols);
        const int hill0 = geometry.cell(map.hills[0].row, map.hills[0].col);
        for (int player = 1; player < map.players; ++player) {
            // Some translation that carries player 0's first hill onto one of
            // this player's hills carries the whole map onto itself.
            bool symmetric = false;
            // With several hills per player, not each of them has to be the image of player 0's
            // first hill, so one matching hill is enough.
            for (const MapHill& hill : map.hills) {
                if (hill.owner != player) {
                    continue;
                }
                // The shift can be negative. From a first hill at (14, 9) to a hill at (2, 3) it
                // is (-12, -6), and shifted must still give a valid cell for every cell of the
                // map.
                const Offset shift{hill.row - map.hills[0].row, hill.col - map.hills[0].col};
                bool same = true;
                // Only water is compared, and the loop stops at the first cell that differs.
                for (int cell = 0; cell < geometry.cells() && same; ++cell) {
                    same = map.water[static_cast<std::size_t>(cell)] ==
                           map.water[static_cast<std::size_t>(geometry.shifted(cell, shift))];
                }
                symmetric = symmetric || same;
            }
            EXPECT_TRUE(symmetric) << label << " player " << player;
        }
        EXPECT_EQ(map.hills.size(),
                  static_cast<std::size_t>(options.players * options.hills_per_player))
            << label;
        EXPECT_EQ(map.ants.size(), map.hills.size()) << label;
        // One search from player 0's first hill is enough for all players: if it covers all land,
        // any two land cells are joined through that hill.
        const std::vector<unsigned char> seen = reachable(map, hill0);
        for (std::size_t cell = 0; cell < seen.size(); ++cell) {
            ASSERT_TRUE(map.water[cell] || seen[cell])
                << label << ": land cell " << cell << " cut off";
        }
        // What the generator writes is a valid map file.
        EXPECT_NO_THROW(parse_map(format_map(map), "generated"));
    }
}

// Maps are compared as text. Equal options must give equal text on two separate runs, so the
// generator may not draw on anything that changes between calls; changing only the seed from 77 to
// 78 must change the text.
TEST(ArenaMapGenerator, SameArgumentsGiveTheSameMap) {
    const GeneratorOptions options{4, 48, 48, 77, 1};
    EXPECT_EQ(format_map(generate_map(options)), format_map(generate_map(options)));
    GeneratorOptions other = options;
    other.seed = 78;
    EXPECT_NE(format_map(generate_map(options)), format_map(generate_map(other)));
}

TEST(ArenaMapGenerator, RefusesImpossibleShapes) {
    // 31 * 31 is 961 cells, which 3 does not divide. The second shape has only 4 rows, and the
    // third asks for 11 players where map files allow at most 10.
    for (const GeneratorOptions& impossible :
         {GeneratorOptions{3, 31, 31, 0, 1}, // no 3 equal tiles
          GeneratorOptions{2, 4, 40, 0, 1}, GeneratorOptions{11, 40, 40, 0, 1}}) {
        EXPECT_EQ(error_kind_of([&] { generate_map(impossible); }), ErrorKind::usage)
            << impossible.players << " players, " << impossible.rows << "x" << impossible.cols;
    }
}

TEST(ArenaShippedMaps, AllLoad) {
    // Counts the maps tried, since a folder without any .map file would otherwise pass with
    // nothing checked. Subfolders are not searched.
    int count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ARENA_TEST_SOURCE_DIR) + "/maps")) {
        if (entry.path().extension() == ".map") {
            EXPECT_NO_THROW(load_map(entry.path())) << entry.path();
            ++count;
        }
    }
    EXPECT_GT(count, 0);
}

} // namespace
} // namespace arena::test
