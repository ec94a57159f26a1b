// Emptying a folder that a bot wrote, for the next bot of a kept sandbox:
// through descriptors, so that no link the bot made is followed, and with a
// bounded number of them open however deep the bot nested its folders. What
// root owns stays.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "process/bot_disk.hpp"

namespace arena {

namespace {

// Folders deeper than this are moved up to the top to be emptied there, so
// that no more descriptors than this are open at once.
constexpr int kMaxDepth = 32;

class Wiper {
public:
    explicit Wiper(int top) : top_(top) {}

    bool empty_all() {
        bool emptied = empty(top_, 0);
        // What was moved up is emptied, and then removed, in turn; it may move
        // up more of its own.
        while (!moved_.empty()) {
            const std::string name = moved_.back();
            moved_.pop_back();
            emptied = remove_folder(top_, name.c_str(), 0) && emptied;
        }
        return emptied;
    }

private:
    // Removes every entry of folder, which lies depth folders below the top.
    bool empty(int folder, int depth) {
        const std::optional<std::vector<std::string>> names = entry_names(folder);
        if (!names) {
            return false;
        }
        bool emptied = true;
        for (const std::string& name : *names) {
            emptied = remove_entry(folder, name.c_str(), depth) && emptied;
        }
        return emptied;
    }

    bool remove_entry(int folder, const char* name, int depth) {
        struct stat info {};
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT;
        }
        // What root owns there the sandbox made, where it mounts what the
        // bot sees below /tmp; no bot can make such an entry, nor write in
        // one.
        if (info.st_uid == 0) {
            return true;
        }
        if (!S_ISDIR(info.st_mode)) {
            return ::unlinkat(folder, name, 0) == 0 || errno == ENOENT;
        }
        if (depth + 1 >= kMaxDepth) {
            // A name of the bot's own at the top is not taken over.
            std::string moved;
            int renamed = -1;
            do {
                moved = ".wiped-" + std::to_string(next_++);
                renamed = ::renameat2(folder, name, top_, moved.c_str(), RENAME_NOREPLACE);
            } while (renamed != 0 && errno == EEXIST);
            if (renamed != 0) {
                return false;
            }
            moved_.push_back(moved);
            return true;
        }
        return remove_folder(folder, name, depth);
    }

    bool remove_folder(int folder, const char* name, int depth) {
        const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) {
            return false;
        }
        const bool emptied = empty(inner, depth + 1);
        ::close(inner);
        return emptied && ::unlinkat(folder, name, AT_REMOVEDIR) == 0;
    }

    int top_;
    std::vector<std::string> moved_;
    unsigned long next_ = 0;
};

} // namespace

bool empty_folder(int folder) {
    return Wiper(folder).empty_all();
}

} // namespace arena
