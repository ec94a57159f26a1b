#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace arena {

// A bot as the user gave it, and what it runs.
struct BotEntry {
    // As given: a known name (random, gatherer, raider, vorlith) or a command line.
    std::string given;
    // Shown in tables: the known name, or the program name of the command.
    std::string name;
    std::vector<std::string> command;
    // The command as one line, for the replay.
    std::string command_line;
};

// The folder of the running arena executable.
std::filesystem::path arena_directory();

// Resolves a known name to the sample bot beside the arena, or splits a command
// line. Throws std::invalid_argument for an empty command, a bad quote or a
// known bot that is not built.
BotEntry resolve_bot(std::string_view given);

} // namespace arena
