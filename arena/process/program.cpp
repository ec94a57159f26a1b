// A command's program looked up; see program.hpp.

#include "process/program.hpp"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "util/environment.hpp"

namespace arena {

namespace {

// The error-code overload makes a missing or unreadable path answer false instead of throwing. The
// regular-file test has to stay beside access, which also grants X_OK on a folder that may be
// searched.
bool is_executable_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::filesystem::path> find_program(std::string_view word,
                                                  const std::filesystem::path& dir) {
    if (word.empty()) {
        return std::nullopt;
    }
    if (word.find('/') != std::string_view::npos) {
        // Joining with an absolute word drops dir: with dir /games/a, "./bot" gives /games/a/bot,
        // while "/bin/sh" stays as it is.
        const std::filesystem::path path = (dir / word).lexically_normal();
        return is_executable_file(path) ? std::optional(path) : std::nullopt;
    }
    const char* search = environment_value("PATH");
    std::string_view folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = folders.find(':');
        // An empty entry in PATH means the current directory.
        const std::string_view folder = folders.substr(0, colon);
        const std::filesystem::path candidate =
            (dir / (folder.empty() ? std::string_view(".") : folder) / word).lexically_normal();
        if (is_executable_file(candidate)) {
            return candidate;
        }
        // The last folder has no colon after it, so the search must end here: npos + 1 wraps to 0,
        // and remove_prefix would then leave the same folder to be tried forever.
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        folders.remove_prefix(colon + 1);
    }
}

} // namespace arena
