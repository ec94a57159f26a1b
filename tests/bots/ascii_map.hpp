/*
 * Turns a map drawn as strings into the View and Settings that the bots' code works on, and turns
 * a View back into protocol lines. The drawing is scanned row by row, so each list in the View is
 * in row order and then column order, and the lines keep that order within each kind. The rows
 * must be equally long, because the width is taken from the first one alone.
 */
#pragma once

// Small maps drawn as text for the tests: '.' land, '%' water, '*' food,
// 'a' an own ant, 'b' an enemy ant, '0' an own hill, '1' an enemy hill.

#include <sstream>
#include <string>
#include <vector>

#include "protocol.hpp"

namespace bots::testing {

using AsciiMap = std::vector<std::string>;

// The cell must lie inside the map: nothing is checked or wrapped, and a negative row or column
// would turn into a huge index.
inline char& at(AsciiMap& map, Cell cell) {
    return map[static_cast<std::size_t>(cell.row)][static_cast<std::size_t>(cell.col)];
}
inline char at(const AsciiMap& map, Cell cell) {
    return map[static_cast<std::size_t>(cell.row)][static_cast<std::size_t>(cell.col)];
}

inline View view_of(const AsciiMap& map) {
    View view;
    for (int r = 0; r < static_cast<int>(map.size()); ++r) {
        for (int c = 0; c < static_cast<int>(map[static_cast<std::size_t>(r)].size()); ++c) {
            const Cell cell{r, c};
            switch (at(map, cell)) {
            case '%':
                view.water.push_back(cell);
                break;
            case '*':
                view.food.push_back(cell);
                break;
            case 'a':
                view.ants.push_back({cell, 0});
                break;
            case 'b':
                view.ants.push_back({cell, 1});
                break;
            case '0':
                view.hills.push_back({cell, 0});
                break;
            case '1':
                view.hills.push_back({cell, 1});
                break;
            // Land and unknown characters add nothing, so a test may put marks of its own, such as
            // 'x', on land cells.
            default:
                break;
            }
        }
    }
    return view;
}

inline Settings settings_of(const AsciiMap& map, int viewradius2 = 77) {
    Settings settings;
    settings.rows = static_cast<int>(map.size());
    // On an empty map at(0) throws std::out_of_range, where [0] would be undefined.
    settings.cols = static_cast<int>(map.at(0).size());
    settings.viewradius2 = viewradius2;
    return settings;
}

// The view as the engine's turn lines, without `turn` and `go`.
inline std::string view_lines(const View& view, bool with_water) {
    std::ostringstream out;
    // Water is optional because the engine sends it on the first turn only.
    if (with_water) {
        for (const Cell& c : view.water) {
            out << "w " << c.row << ' ' << c.col << '\n';
        }
    }
    for (const Cell& c : view.food) {
        out << "f " << c.row << ' ' << c.col << '\n';
    }
    for (const Owned& h : view.hills) {
        out << "h " << h.cell.row << ' ' << h.cell.col << ' ' << h.player << '\n';
    }
    for (const Owned& a : view.ants) {
        out << "a " << a.cell.row << ' ' << a.cell.col << ' ' << a.player << '\n';
    }
    return out.str();
}

} // namespace bots::testing
