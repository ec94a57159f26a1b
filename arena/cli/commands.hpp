#pragma once

// The arena's command line: the one entry point that main calls, and the
// commands it dispatches to.

#include <string>
#include <vector>

namespace arena {

// Runs the arena's command line; returns the exit status: 0 done, 1 a game or
// file could not be completed, 2 a bad command line, map or bot, 3 a game was
// played but a bot left it (kExitBotLeft).
int run_cli(int argc, char** argv);

// The commands, each given the arguments after its name; -h or --help prints
// the command's usage. They throw an Error, whose kind decides the exit
// status.
int play_command(const std::vector<std::string>& args);
int tournament_command(const std::vector<std::string>& args);
int compare_command(const std::vector<std::string>& args);
int map_command(const std::vector<std::string>& args);
int view_command(const std::vector<std::string>& args);
int watch_command(const std::vector<std::string>& args);
int league_command(const std::vector<std::string>& args);

} // namespace arena
