#pragma once

// What a confined bot must not find in the folders shown to it: the arena's
// own folders (those of other games and tournaments, with the other bots'
// transcripts, that is their views of those games) and Unix sockets, which
// a read-only view would still let it connect to. Both are found by a search
// of the shown folders, bounded in the folders it looks into.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace arena {

// Whether a folder is one of the arena's: a game's or a tournament's.
using ArenaFolderTest = std::function<bool(const std::filesystem::path&)>;

// The most folders one search looks into; past them the rest of a shown
// folder is not searched.
inline constexpr std::size_t kConcealSearchLimit = 10000;

struct Concealed {
    // Folders to hide whole: for each arena folder found, the first folder on
    // the way down to it from the shown folder (the shown folder itself when
    // it is one), so that a shown folder gets at most one cover per entry.
    std::vector<std::filesystem::path> folders;
    // Sockets outside those folders, to be covered one by one.
    std::vector<std::filesystem::path> sockets;
};

// Searches the shown folders, never through a symbolic link below them.
Concealed find_concealed(const std::vector<std::filesystem::path>& shown,
                         const ArenaFolderTest& is_arena_folder,
                         std::size_t limit = kConcealSearchLimit);

} // namespace arena
