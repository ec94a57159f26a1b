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
            const game::position cell{
                static_cast<std::int32_t>(random() % static_cast<unsigned>(rows)),
                static_cast<std::int32_t>(random() % static_cast<unsigned>(cols))};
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
        const game::position from{
            static_cast<std::int32_t>(random() % static_cast<unsigned>(rows)),
            static_cast<std::int32_t>(random() % static_cast<unsigned>(cols))};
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
        for (std::size_t item = 0; item < cells.size(); ++item) {
            const bool within = game::axis_distance(from.row, cells[item].row, rows) <= reach &&
                                game::axis_distance(from.col, cells[item].col, cols) <= reach;
            ASSERT_LE(visits[item], 1) << "trial " << trial;
            if (within) {
                ASSERT_EQ(visits[item], 1) << "trial " << trial << ", item " << item;
            }
        }
        for (const int seen : row_visits) {
            ASSERT_LE(seen, 1) << "trial " << trial;
        }
    }
}

} // namespace
