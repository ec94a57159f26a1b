#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "match/bots.hpp"
#include "match/keep.hpp"

namespace arena {

// Steps that several commands share.

// The folder of the shipped maps.
std::filesystem::path maps_directory();

// A folder under games/ named after the time (prefix + YYYYMMDD-HHMMSS), made
// unique with a suffix.
std::filesystem::path fresh_folder(const std::string& prefix);

// The shipped maps for a number of players, smallest first.
std::vector<std::filesystem::path> shipped_maps(int players);

// The shipped maps for a number of players, smallest first; throws a usage Error
// when there is none.
std::vector<std::filesystem::path> shipped_maps_or_refuse(int players);

// The bots of a game or tournament when none are given.
std::vector<std::string> default_bots();

// Whether a command's arguments ask for its help: -h or --help before "--".
bool asks_for_help(const std::vector<std::string>& args);

// Takes the next word into words, or after "--" every word that is left;
// false, taking nothing, when the next argument is an option.
bool take_words(ArgReader& reader, std::vector<std::string>& words);

// The bots as they are meant in the current directory. Throws an input Error with
// the reason for a bot that cannot start, before anything is written.
std::vector<BotEntry> resolve_bots(const std::vector<std::string>& given);

// The value of --keep: all, replays or results.
Keep take_keep(ArgReader& reader);

// Problems that did not stop a command, one line each on standard error.
void print_problems(const std::vector<std::string>& problems);

} // namespace arena
