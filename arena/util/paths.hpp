#pragma once

// Where a path lies against a folder, judged by its components as written
// (neither resolves links nor touches the disk: callers pass paths that are
// already real or normal, as each needs).

#include <algorithm>
#include <filesystem>

namespace arena {

// Whether path is folder or lies below it.
inline bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Whether path lies below folder, not being it.
inline bool lies_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && rest != path.end();
}

} // namespace arena
