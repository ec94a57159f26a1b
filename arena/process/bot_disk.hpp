#pragma once

// Each confined bot's bounded place to write: a file system in memory
// (tmpfs) of its own, limited in bytes and in files, that holds its working
// folder and its /tmp. A game's disks are made by the launcher's disk step in
// a mount namespace of their own (in a user namespace of its own too when the
// arena does not run as root), which no other process sees, mounted there
// over each bot's seat folder; the namespaces live on in the descriptors the
// arena keeps, until the game is over. Each bot's sandbox starts in them
// (the enter step), so that a bot past its bound fails to write, and the
// arena's own files, on the host's file system, never fill up. What a bot
// left in its folder is copied out at the end, as ordinary files and folders
// of the arena's user.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process/bot_user.hpp"
#include "util/unique_fd.hpp"

namespace arena {

inline constexpr const char* kDiskArgument = "disk";
inline constexpr const char* kEnterArgument = "enter";

// The files a disk may hold per MiB of it.
inline constexpr std::uint64_t kFilesPerMib = 64;

// One bot's disk: where it is mounted (the bot's seat folder, holding work/
// and tmp/ there) and, when the arena runs as root, the user who owns them.
struct DiskSeat {
    std::filesystem::path folder;
    std::optional<BotUser> user;
};

// What was copied of a bot's folder, and what was not.
struct DiskCopy {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    // What was left out by kind ("links", "FIFOs", "sockets", "devices",
    // "folders deeper than 64", …), with how many of each.
    std::map<std::string, std::uint64_t> left_out;
    // Why the copy stopped short, if it did.
    std::string failure;
};

class BotDisks {
public:
    // Makes a disk of mib MiB (and kFilesPerMib files per MiB) for each seat;
    // throws a system Error naming what failed.
    static BotDisks make(const std::vector<DiskSeat>& seats, int mib);

    // The descriptors of the disks' user namespace (-1 when the arena runs
    // as root) and mount namespace, which a bot's sandbox enters.
    int user_namespace() const { return user_namespace_.get(); }
    int mount_namespace() const { return mount_namespace_.get(); }
    // Both that there are, the user namespace first, for a child to inherit.
    std::vector<int> namespace_descriptors() const;

    // Copies what the bot of a seat left in its working folder into folder,
    // an empty folder of the arena's: regular files and folders only, with
    // no setuid, setgid or sticky bit and writable by their owner alone, and
    // no more than leaves kept bytes (and a few files) free where folder is.
    DiskCopy copy_out(std::size_t seat, const std::filesystem::path& folder,
                      std::uint64_t kept) const;

private:
    BotDisks() = default;

    UniqueFd user_namespace_;
    UniqueFd mount_namespace_;
    std::vector<UniqueFd> roots_;
    std::uint64_t bytes_ = 0;
};

// The names in the folder open as folder, from its start (a copy of a
// descriptor shares its offset, and a kept sandbox's folders are listed at
// every game), but "." and ".."; nothing, with errno set, when it cannot be
// listed.
std::optional<std::vector<std::string>> entry_names(int folder);

// copy_out from a bot's working folder, open as work, on a disk of
// disk_bytes.
DiskCopy copy_work_out(int work, std::uint64_t disk_bytes, const std::filesystem::path& folder,
                       std::uint64_t kept);

// Empties the folder open as folder (a disk's work/ or tmp/, a sandbox's
// /dev/shm) of whatever a bot left there, for the next bot, but what root
// owns: the folders on which a sandbox mounts what its bot sees there.
// False, with errno set, when something could not be removed.
bool empty_folder(int folder);

// The command that runs argv in the disks' namespaces: the launcher's enter
// step, which finds their descriptors from kFirstExtraDescriptor on, in the
// order of namespace_descriptors().
std::vector<std::string> entering_command(const std::vector<std::string>& argv,
                                          const BotDisks& disks);

// "__launch disk BYTES FILES [UID GID FOLDER]…": makes the namespaces and the
// disks and sends their descriptors back on descriptor 3.
int run_disk_step(int argc, char** argv);

// "__launch enter USER MOUNT -- ARGV…": enters the namespaces of those
// descriptors (USER -1 for none) and runs ARGV.
int run_enter_step(int argc, char** argv);

// The command that runs argv in a disk of its own for one seat, made in a
// mount namespace of its own, as the disk step makes a game's, and with the
// files of a /dev in its dev/ folder (mounted apart, and so made only by
// root): the disk step, then argv ("__launch disk BYTES FILES UID GID FOLDER
// -- ARGV…"),
// which a launcher runs in place (is_disk_step, make_disk_for, which
// returns the command to run then, or nothing, having said why).
std::vector<std::string> disk_command(const DiskSeat& seat, int mib,
                                      const std::vector<std::string>& argv);
bool is_disk_step(char** argv);
char** make_disk_for(char** argv);

// Whether a command is the enter step, which a launcher that would start it
// runs in place, sparing a program's start: enter_namespaces enters them and
// returns the command to run then, or nothing (having said why).
bool is_enter_step(char** argv);
char** enter_namespaces(char** argv);

} // namespace arena
