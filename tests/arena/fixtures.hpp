#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "core/world.hpp"
#include "map/map.hpp"
#include "match/bots.hpp"
#include "tests/support/scratch_directory.hpp"

namespace arena::test {

// A map from its rows, with the header made from them.
MapData map_of(const std::vector<std::string>& rows, int players);

// Settings with no random food, so that a hand-worked state stays exact.
Settings quiet_settings();

// The folder of this run's tests under the system's temporary folder.
support::scratch_directory& tests_folder();

// A fresh, empty folder in tests_folder().
std::filesystem::path temporary_folder(const std::string& name);

// The mock bot with the given arguments.
BotEntry mock_bot(const std::string& arguments);

// The process ids a mock bot wrote to its pid file; empty until it exists.
std::vector<pid_t> read_pids(const std::filesystem::path& file);

// True when no process with the id runs (a zombie counts as gone).
bool process_gone(pid_t pid);

// Moves an ant standing on (row, col) of the world's live ants.
Move move_of(const World& world, int row, int col, Direction direction);

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a command line through the shell, in folder, and returns its exit status
// and standard output.
CommandResult run_command(const std::string& command, const std::filesystem::path& folder);

} // namespace arena::test
