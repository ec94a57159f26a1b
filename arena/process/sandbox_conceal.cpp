// What a confined bot must not find; see sandbox_conceal.hpp.

#include "process/sandbox_conceal.hpp"

#include <algorithm>

#include "util/paths.hpp"

namespace arena {

namespace {

namespace fs = std::filesystem;

// The entry's own type, a link not followed. Most file systems tell it with
// the folder's listing, so that a search of a large tree asks nothing more
// of each file; a link is neither a socket nor a folder to search.
fs::file_type type_of(const fs::directory_entry& entry) {
    std::error_code error;
    if (entry.is_symlink(error)) {
        return fs::file_type::symlink;
    }
    if (entry.is_directory(error)) {
        return fs::file_type::directory;
    }
    return entry.is_socket(error) ? fs::file_type::socket : fs::file_type::unknown;
}

class Search {
public:
    Search(const ArenaFolderTest& is_arena_folder, std::size_t limit)
        : is_arena_folder_(is_arena_folder), left_(limit) {}

    void search_shown(const fs::path& shown) {
        std::error_code error;
        if (!fs::is_directory(shown, error) || !take_one()) {
            return;
        }
        if (is_arena(shown)) {
            found_.folders.push_back(shown);
            return;
        }
        for (fs::directory_iterator it(shown, error), end; !error && it != end;
             it.increment(error)) {
            const fs::file_type type = type_of(*it);
            if (type == fs::file_type::socket) {
                found_.sockets.push_back(it->path());
            } else if (type == fs::file_type::directory && holds_arena_folder(it->path())) {
                found_.folders.push_back(it->path());
            }
        }
    }

    Concealed result() {
        // A socket in a folder hidden whole needs no cover of its own.
        std::erase_if(found_.sockets, [&](const fs::path& socket) {
            return std::any_of(found_.folders.begin(), found_.folders.end(),
                               [&](const fs::path& folder) { return is_within(socket, folder); });
        });
        return std::move(found_);
    }

private:
    bool is_arena(const fs::path& folder) const {
        return is_arena_folder_ && is_arena_folder_(folder);
    }

    bool take_one() {
        if (left_ == 0) {
            return false;
        }
        --left_;
        return true;
    }

    // Whether the folder is one of the arena's or holds one, its sockets noted
    // on the way.
    bool holds_arena_folder(const fs::path& folder) {
        if (!take_one()) {
            return false;
        }
        if (is_arena(folder)) {
            return true;
        }
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const fs::file_type type = type_of(*it);
            if (type == fs::file_type::socket) {
                found_.sockets.push_back(it->path());
            } else if (type == fs::file_type::directory && holds_arena_folder(it->path())) {
                return true;
            }
        }
        return false;
    }

    const ArenaFolderTest& is_arena_folder_;
    std::size_t left_;
    Concealed found_;
};

} // namespace

Concealed find_concealed(const std::vector<fs::path>& shown, const ArenaFolderTest& is_arena_folder,
                         std::size_t limit) {
    Search search(is_arena_folder, limit);
    for (const fs::path& folder : shown) {
        search.search_shown(folder);
    }
    return search.result();
}

} // namespace arena
