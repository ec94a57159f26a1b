#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace arena {

// Writes a whole file under a temporary name in the same folder and renames it
// into place, so that a reader sees either nothing or the complete file.
// Throws std::runtime_error with the path and the system's reason on failure.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Reads a whole file; throws std::runtime_error with the path on failure.
std::string read_file(const std::filesystem::path& path);

// The text with every control byte and every byte outside ASCII written as
// \xHH, so that a message quoting outside input shows all of it, readably.
std::string printable(std::string_view text);

// Quotes a word for a POSIX shell when it holds anything but safe characters.
std::string shell_quote(std::string_view word);

// Splits a command line into words: blanks separate words, single quotes keep
// everything literally, double quotes keep blanks, a backslash escapes the next
// character. Throws std::invalid_argument on an unterminated quote.
std::vector<std::string> split_command(std::string_view line);

} // namespace arena
