#pragma once

// Map files: the start position of a game, read and checked from its file
// (or found among the shipped maps) and written into one.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace arena {

inline constexpr int kMinPlayers = 2;
inline constexpr int kMaxPlayers = 10;
inline constexpr int kMaxMapSide = 1000;

struct MapAnt {
    int row;
    int col;
    int owner;
};

struct MapHill {
    int row;
    int col;
    int owner;
};

struct MapCell {
    int row;
    int col;
};

// A map as read from its file: the start position of a game.
struct MapData {
    int rows = 0;
    int cols = 0;
    int players = 0;
    // One byte per cell, row by row: 1 for water.
    std::vector<unsigned char> water;
    // Hills and ants in row-major order of their cells.
    std::vector<MapHill> hills;
    std::vector<MapAnt> ants;
    std::vector<MapCell> food;
};

// A map that breaks a rule, or a map file that cannot be read: an input Error
// whose what() is "file:line: what is wrong" (or "file: what is wrong"); shown
// after the program's name, "arena: file:line: …" is still the form that
// editors jump to.
class MapError : public Error {
public:
    explicit MapError(const std::string& message) : Error(ErrorKind::input, message) {}
};

// Reads a map from its text; source names it in error messages.
MapData parse_map(std::string_view text, std::string_view source);
MapData load_map(const std::filesystem::path& path);

// The file a map's name means: the name as it is when it names a file from
// start_dir or holds a slash; else the map of that name in shipped_dir, as an
// absolute path, so that "p2-64x64.map" finds the shipped map from anywhere.
// Throws a MapError ("NAME: cannot open: …", with the nearest shipped name)
// when a bare name is neither.
std::string find_map_file(const std::string& name, const std::filesystem::path& start_dir,
                          const std::filesystem::path& shipped_dir);

// The map file text for a map, the inverse of parse_map.
std::string format_map(const MapData& map);

} // namespace arena
