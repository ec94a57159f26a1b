// The strategy's indexes give the answers of the plain structures they stand
// for, whatever the order of the operations: random operations on a few
// cells, so that keys collide and entries share cells.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include "game/cell_table.hpp"
#include "game/orders.hpp"
#include "strategy/Vorlith.hpp"
#include "strategy/row_index.hpp"

namespace {

TEST(CellTable, AnswersAsAMapDoesThroughInsertsErasesGrowthAndClears) {
    std::mt19937 random(7);
    game::cell_table<int> table;
    std::unordered_map<std::uint64_t, int> model;
    for (int step = 0; step < 200000; ++step) {
        // Keys of neighbouring cells, and a few far apart.
        const std::uint64_t key = step % 7 == 0
                                      ? random()
                                      : game::cell_key(static_cast<std::int32_t>(random() % 40),
                                                       static_cast<std::int32_t>(random() % 40));
        switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
            bool added = false;
            table.insert(key, step, added);
            EXPECT_EQ(added, model.emplace(key, step).second);
            break;
        }
        case 3:
        case 4:
            table.erase(key);
            model.erase(key);
            break;
        case 5:
            if (random() % 5000 == 0) {
                table.clear();
                model.clear();
            }
            break;
        default:
            break;
        }
        const int* found = table.find(key);
        const auto expected = model.find(key);
        ASSERT_EQ(found != nullptr, expected != model.end()) << "step " << step;
        if (found != nullptr) {
            ASSERT_EQ(*found, expected->second) << "step " << step;
        }
        ASSERT_EQ(table.size(), model.size());
    }
    for (const auto& [key, value] : model) {
        ASSERT_NE(table.find(key), nullptr);
        EXPECT_EQ(*table.find(key), value);
    }
}

// The first entry on a cell, found by walking the entries from the first.
std::int32_t first_by_walk(const std::vector<vorlith::waypoint>& entries, game::position cell) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].row == cell.row && entries[i].col == cell.col) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

TEST(ExplorerList, FindsTheFirstEntryOnACellAsAWalkOfTheListDoes) {
    std::mt19937 random(11);
    vorlith::explorer_list list;
    std::vector<vorlith::waypoint> model;
    const auto some_cell = [&random] {
        return game::position{static_cast<std::int32_t>(random() % 5),
                              static_cast<std::int32_t>(random() % 5)};
    };
    for (int step = 0; step < 100000; ++step) {
        const game::position cell = some_cell();
        const auto action = static_cast<std::uint32_t>(random() % 10);
        if (action < 4) {
            const vorlith::waypoint entry{cell.row, cell.col, "NSEW"[step % 4]};
            EXPECT_EQ(list.add(entry), static_cast<std::int32_t>(model.size()));
            model.push_back(entry);
        } else if (action < 8 && !model.empty()) {
            const auto index = static_cast<std::int32_t>(random() % model.size());
            list.move(index, cell);
            model[static_cast<std::size_t>(index)].row = cell.row;
            model[static_cast<std::size_t>(index)].col = cell.col;
        } else if (action == 8 && random() % 200 == 0) {
            list.clear();
            model.clear();
        }
        const game::position probe = some_cell();
        ASSERT_EQ(list.first_on(probe), first_by_walk(model, probe)) << "step " << step;
        ASSERT_EQ(list.size(), model.size());
    }
    for (std::size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(list[i].row, model[i].row);
        EXPECT_EQ(list[i].col, model[i].col);
        EXPECT_EQ(list[i].dir, model[i].dir);
    }
}

// A cell drawn at random on a map `rows` high and `cols` wide.
game::position random_cell(std::mt19937& random, std::int32_t rows, std::int32_t cols) {
    const auto row = static_cast<std::int32_t>(random() % static_cast<unsigned>(rows));
    return {row, static_cast<std::int32_t>(random() % static_cast<unsigned>(cols))};
}

// A search's visits are right when each item was visited at most once, and
// once when it lies within `reach` rows and columns of `from`.
testing::AssertionResult visited_within_reach(const std::vector<game::position>& cells,
                                              const std::vector<int>& visits, game::position from,
                                              std::int32_t reach, std::int32_t rows,
                                              std::int32_t cols) {
    for (std::size_t item = 0; item < cells.size(); ++item) {
        const bool within = game::axis_distance(from.row, cells[item].row, rows) <= reach &&
                            game::axis_distance(from.col, cells[item].col, cols) <= reach;
        if (visits[item] > 1 || (within && visits[item] != 1)) {
            return testing::AssertionFailure()
                   << "item " << item << " at [" << cells[item].row << "," << cells[item].col
                   << "] visited " << visits[item] << " times from [" << from.row << "," << from.col
                   << "], reach " << reach;
        }
    }
    return testing::AssertionSuccess();
}

// A search by rows sees every item that a walk of the list would find within
// reach, on maps of any width, the narrowest included, and each item once.
TEST(RowIndex, VisitsEveryItemWithinReachOnce) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 3000; ++trial) {
        const auto rows = static_cast<std::int32_t>(1 + random() % 12);
        const auto cols = static_cast<std::int32_t>(1 + random() % 40);
        const bool by_column = trial % 2 == 0;
        vorlith::row_index index(rows, cols, by_column);
        std::vector<game::position> cells;
        const auto count = static_cast<std::int32_t>(random() % 60);
        for (std::int32_t item = 0; item < count; ++item) {
            const game::position cell = random_cell(random, rows, cols);
            index.add(item, cell);
            cells.push_back(cell);
        }
        // Some items move, along their row and across rows.
        for (std::int32_t item = 0; item < count; item += 3) {
            const game::position to{
                cells[static_cast<std::size_t>(item)].row,
                static_cast<std::int32_t>(random() % static_cast<unsigned>(cols))};
            index.move(item, cells[static_cast<std::size_t>(item)], to);
            cells[static_cast<std::size_t>(item)] = to;
        }
        const game::position from = random_cell(random, rows, cols);
        const auto reach = static_cast<std::int32_t>(random() % 25);
        std::vector<int> visits(cells.size(), 0);
        std::vector<int> row_visits(static_cast<std::size_t>(rows), 0);
        index.each_row_outward(
            from.row, 0, [reach](std::int32_t gap) { return gap <= reach; },
            [&](std::int32_t row) {
                ++row_visits[static_cast<std::size_t>(row)];
                index.each_near_column(
                    row, from.col, [reach] { return reach; },
                    [&](std::int32_t item) { ++visits[static_cast<std::size_t>(item)]; });
            });
        ASSERT_TRUE(visited_within_reach(cells, visits, from, reach, rows, cols))
            << "trial " << trial;
        for (const int seen : row_visits) {
            ASSERT_LE(seen, 1) << "trial " << trial;
        }
    }
}

// A search by bands, stopped where the bands' fewest rows exceed the reach,
// sees every item within reach and each once, also where the map's height
// is no multiple of the bands' and the lower last band lies between.
TEST(RowBands, VisitsEveryItemWithinReachOnce) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 3000; ++trial) {
        const auto rows = static_cast<std::int32_t>(1 + random() % 40);
        const auto cols = static_cast<std::int32_t>(1 + random() % 40);
        const auto count = static_cast<std::int32_t>(random() % 60);
        const vorlith::row_bands bands(random() % 80, rows, cols);
        ASSERT_GE(bands.height(), 1);
        ASSERT_LE(bands.height(), rows);
        vorlith::row_bands filled = bands;
        std::vector<game::position> cells;
        for (std::int32_t item = 0; item < count; ++item) {
            const game::position cell = random_cell(random, rows, cols);
            filled.add(item, cell);
            cells.push_back(cell);
        }
        ASSERT_TRUE(filled.index().usable());
        const game::position from = random_cell(random, rows, cols);
        const auto reach = static_cast<std::int32_t>(random() % 25);
        std::vector<int> visits(cells.size(), 0);
        const vorlith::row_index& index = filled.index();
        index.each_row_outward(
            filled.band_of(from).row, 0,
            [&](std::int32_t gap) { return filled.fewest_rows(gap) <= reach; },
            [&](std::int32_t band) {
                index.each_near_column(
                    band, from.col, [reach] { return reach; },
                    [&](std::int32_t item) { ++visits[static_cast<std::size_t>(item)]; });
            });
        ASSERT_TRUE(visited_within_reach(cells, visits, from, reach, rows, cols))
            << "trial " << trial;
    }
}

// A cell off the map, in any direction, leaves bands that cannot serve a
// search, as it leaves a row index.
TEST(RowBands, ACellOffTheMapMakesThemUnusable) {
    for (const game::position off : {game::position{-1, 0}, game::position{10, 0},
                                     game::position{0, -1}, game::position{0, 7}}) {
        vorlith::row_bands bands(3, 10, 7);
        bands.add(0, {2, 2});
        bands.add(1, off);
        EXPECT_FALSE(bands.index().usable()) << off.row << "," << off.col;
    }
}

} // namespace
