#pragma once

// Finding the program a command's first word names, as the shell would.

#include <filesystem>
#include <optional>
#include <string_view>

namespace arena {

// The executable file that the first word of a command names, as an absolute
// path: a word with a slash is a path, taken from dir when it is relative; any
// other word is looked up in the folders of PATH, in order. Nothing when the
// word names no regular file that may be executed.
std::optional<std::filesystem::path> find_program(std::string_view word,
                                                  const std::filesystem::path& dir);

} // namespace arena
