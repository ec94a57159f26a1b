// Copying a bot's folder out of its disk once the game is over: folder by
// folder through descriptors, so that no link the bot made is followed and
// no path grows past what the system takes.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "process/bot_disk.hpp"
#include "util/errno_text.hpp"

namespace arena {

namespace {

// Folders deeper than this in a bot's folder are left out.
constexpr int kMaxDepth = 64;

// What a copied entry keeps of its mode: read and run for all, write for its
// owner alone, and no setuid, setgid or sticky bit.
constexpr mode_t kKeptMode = 0755;

const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "links";
    }
    if (S_ISFIFO(mode)) {
        return "FIFOs";
    }
    if (S_ISSOCK(mode)) {
        return "sockets";
    }
    return "devices";
}

// Opens an entry of the bot's, giving its owner (the arena's user, when not
// root) the right to do so first where it has taken it away.
UniqueFd open_entry(int folder, const char* name, int flags, mode_t mode, mode_t needed) {
    UniqueFd fd(::openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() && errno == EACCES && ::fchmodat(folder, name, mode | needed, 0) == 0) {
        fd = UniqueFd(::openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC));
    }
    return fd;
}

class Copier {
public:
    // Copies at most bytes in all: no more than the disk holds, however its
    // files appear (sparse, or one file under many names); and leaves kept
    // bytes free on the file system it copies to.
    Copier(DiskCopy& report, std::uint64_t bytes, std::uint64_t kept)
        : report_(report), left_(bytes), kept_(kept) {}

    // Copies the folder's entries into target, and those of its folders.
    void copy_folder(int source, int target, int depth) {
        const std::optional<std::vector<std::string>> names = entry_names(source);
        if (!names) {
            fail("a folder", errno);
            return;
        }
        for (const std::string& name : *names) {
            if (report_.failure.empty()) {
                copy_entry(source, target, name.c_str(), depth);
            }
        }
    }

private:
    void copy_entry(int source, int target, const char* name, int depth) {
        struct stat info {};
        if (::fstatat(source, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return;
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if ((S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) && !has_room(target, size)) {
            ++report_.left_out["past the room left on the game's file system"];
        } else if (S_ISREG(info.st_mode) && !copied_.insert(info.st_ino).second) {
            ++report_.left_out["second names of a file"];
        } else if (S_ISREG(info.st_mode) && size > left_) {
            ++report_.left_out["files larger than the disk"];
        } else if (S_ISREG(info.st_mode)) {
            copy_file(source, target, name, info.st_mode);
        } else if (S_ISDIR(info.st_mode) && depth >= kMaxDepth) {
            ++report_.left_out["folders deeper than " + std::to_string(kMaxDepth)];
        } else if (S_ISDIR(info.st_mode)) {
            enter_folder(source, target, name, info.st_mode, depth);
        } else {
            ++report_.left_out[kind_of(info.st_mode)];
        }
    }

    void enter_folder(int source, int target, const char* name, mode_t mode, int depth) {
        const UniqueFd from = open_entry(source, name, O_RDONLY | O_DIRECTORY, mode, S_IRWXU);
        if (!from.valid()) {
            ++report_.left_out["folders that cannot be read"];
            return;
        }
        if (::mkdirat(target, name, kKeptMode) != 0) {
            fail(name, errno);
            return;
        }
        const UniqueFd to(::openat(target, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!to.valid()) {
            fail(name, errno);
            return;
        }
        copy_folder(from.get(), to.get(), depth + 1);
    }

    void copy_file(int source, int target, const char* name, mode_t mode) {
        const UniqueFd from = open_entry(source, name, O_RDONLY, mode, S_IRUSR);
        if (!from.valid()) {
            ++report_.left_out["files that cannot be read"];
            return;
        }
        const UniqueFd to(::openat(
            target, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (!to.valid()) {
            fail(name, errno);
            return;
        }
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t count = ::read(from.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            // A file may have grown since it was measured.
            if (static_cast<std::uint64_t>(count) > left_) {
                fail(std::string(name) + ": past the size of the disk", EFBIG);
                return;
            }
            left_ -= static_cast<std::uint64_t>(count);
            if (!write_all(to.get(), buffer, static_cast<std::size_t>(count))) {
                fail(name, errno);
                return;
            }
            report_.bytes += static_cast<std::uint64_t>(count);
        }
        ::fchmod(to.get(), (mode & kKeptMode) | S_IRUSR | S_IWUSR);
        ++report_.files;
    }

    // Whether an entry of size bytes leaves the room kept, and a few files.
    bool has_room(int target, std::uint64_t size) const {
        constexpr std::uint64_t kKeptFiles = 16;
        struct statvfs room {};
        if (::fstatvfs(target, &room) != 0) {
            return true;
        }
        const std::uint64_t bytes = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
        // A file system that counts no files has room for any number.
        const bool files = room.f_files == 0 || room.f_favail > kKeptFiles;
        return files && bytes >= size + kept_;
    }

    static bool write_all(int fd, const char* bytes, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd, bytes, size);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    void fail(const std::string& what, int error) {
        if (report_.failure.empty()) {
            report_.failure = what + ": " + errno_text(error);
        }
    }

    DiskCopy& report_;
    std::uint64_t left_;
    std::uint64_t kept_;
    std::set<ino_t> copied_;
};

} // namespace

std::optional<std::vector<std::string>> entry_names(int folder) {
    const int listed = ::dup(folder);
    DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (entries == nullptr) {
        const int error = errno;
        if (listed >= 0) {
            ::close(listed);
        }
        errno = error;
        return std::nullopt;
    }
    ::rewinddir(entries);
    std::vector<std::string> names;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread reads this listing
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(entries);
    return names;
}

DiskCopy copy_work_out(int work, std::uint64_t disk_bytes, const std::filesystem::path& folder,
                       std::uint64_t kept) {
    DiskCopy report;
    const UniqueFd to(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (work < 0 || !to.valid()) {
        report.failure = folder.string() + ": " + errno_text(work < 0 ? EBADF : errno);
        return report;
    }
    Copier(report, disk_bytes, kept).copy_folder(work, to.get(), 0);
    return report;
}

DiskCopy BotDisks::copy_out(std::size_t seat, const std::filesystem::path& folder,
                            std::uint64_t kept) const {
    struct stat info {};
    const int root = roots_.at(seat).get();
    const UniqueFd work =
        ::fstatat(root, "work", &info, AT_SYMLINK_NOFOLLOW) == 0
            ? open_entry(root, "work", O_RDONLY | O_DIRECTORY, info.st_mode, S_IRWXU)
            : UniqueFd();
    if (!work.valid()) {
        DiskCopy report;
        report.failure = folder.string() + ": " + errno_text(errno);
        return report;
    }
    return copy_work_out(work.get(), bytes_, folder, kept);
}

} // namespace arena
