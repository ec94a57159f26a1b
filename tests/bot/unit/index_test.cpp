// The strategy's indexes give the answers of the plain structures they stand
// for, whatever the order of the operations: random operations on a few
// cells, so that keys collide and entries share cells.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include "strategy/Vorlith.hpp"
#include "strategy/cell_table.hpp"

namespace {

TEST(CellTable, AnswersAsAMapDoesThroughInsertsErasesGrowthAndClears) {
    std::mt19937 random(7);
    vorlith::cell_table<int> table;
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

} // namespace
