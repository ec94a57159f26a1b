#pragma once

// The bots of a game as the user names them: a sample bot by its name or a
// command line, resolved to the program and words that run.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace arena {

// A bot as the user gave it, and what it runs.
struct BotEntry {
    // As given: an optional "NAME=" prefix, then a known name (random,
    // gatherer, raider, vorlith) or a command line.
    std::string given;
    // Shown in tables, replays and the viewer: the NAME of the prefix, else the
    // known name, else the file name of the command's program.
    std::string name;
    // The words that are run; every word that named an existing file or folder
    // is absolute, and the first is the program's absolute path.
    std::vector<std::string> command;
    // The command as one line, for the replay.
    std::string command_line;
    // The executable that runs.
    std::filesystem::path program;
    // The bot written so that it means the same from any directory: the prefix
    // kept, a known name kept as the name, the command with its words made
    // absolute where they named a file (a program found in PATH stays a bare
    // word, to be looked up again where the game runs).
    std::string portable;
};

// The folder of the running arena executable.
std::filesystem::path arena_directory();

// Resolves a bot as given, with its relative paths read from start_dir: a
// known name runs the sample bot beside the arena; a command line has every
// word that names an existing file or folder under start_dir made absolute,
// and its first word, when it holds no slash, looked up in PATH. Throws
// an input Error with the reason (and, for a near miss of a known name or a
// file, "did you mean …?") when the bot cannot start, also when a word that
// names a file (a path or a script's name, not an option, a setting or code)
// names none there.
BotEntry resolve_bot(std::string_view given, const std::filesystem::path& start_dir);

} // namespace arena
