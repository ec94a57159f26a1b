#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace arena {

// Runs the arena's command line; returns the exit status: 0 done, 1 a game or
// file could not be completed, 2 a bad command line or map.
int run_cli(int argc, char** argv);

// The shipped map for a number of players that a game uses when none is given:
// the smallest one with that many players.
std::optional<std::filesystem::path> default_map(int players);

} // namespace arena
