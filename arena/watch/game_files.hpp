#pragma once

// The files of a game folder as the watch server hands them out: request
// paths that cannot lead out of the folder, files opened below it and read
// within a bound.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/unique_fd.hpp"

namespace arena {

// A request path as the names of the folders and the file it leads through,
// from the served folder down.
struct RequestPath {
    std::vector<std::string> names;
    // The path ended in a slash: it names a folder.
    bool folder = false;
};

// The names of a request path ("/bot-0/stderr.txt"), or nothing when it could
// lead anywhere but below the served folder: a path that does not start with
// a slash, holds an empty name (an absolute path after the first slash, as in
// "//etc/passwd"), ".", "..", or a zero byte.
std::optional<RequestPath> split_request_path(std::string_view path);

// A file opened for reading below a folder.
struct OpenedFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

enum class OpenRefusal { missing, outside, not_a_file };

struct OpenResult {
    std::optional<OpenedFile> file;
    OpenRefusal refusal = OpenRefusal::missing;
};

// Opens the regular file the names lead to below root, read-only. The file
// is checked after it is opened, so that a symbolic link on the way that
// leads out of root is refused however the folder changes meanwhile.
OpenResult open_below(const std::filesystem::path& root, const std::vector<std::string>& names);

// Reads the whole opened file; nothing when it is larger than limit.
std::optional<std::string> read_opened(const OpenedFile& file, std::uint64_t limit);

// The media type a file is served as, by its name. A page is served as
// text: only the server knows which page is the arena's own.
std::string media_type(std::string_view name);

// Whether the folder holds a game, played or being played.
bool is_game_folder(const std::filesystem::path& folder);

} // namespace arena
