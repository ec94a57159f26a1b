#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace arena {

// Steps that several commands share.

// The folder of the shipped maps.
std::filesystem::path maps_directory();

// A folder under games/ named after the time (prefix + YYYYMMDD-HHMMSS), made
// unique with a suffix.
std::filesystem::path fresh_folder(const std::string& prefix);

// The shipped maps for a number of players, smallest first.
std::vector<std::filesystem::path> shipped_maps(int players);

// The bots of a game or tournament when none are given.
std::vector<std::string> default_bots();

// Whether an option (without "--") asks for a command's help.
bool is_help(const std::string& option);

} // namespace arena
