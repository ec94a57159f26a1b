// The bots' disks and the launcher's steps that make and enter them; see
// bot_disk.hpp.

#include "process/bot_disk.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/bot_user.hpp"
#include "process/child.hpp"
#include "process/descriptor_passing.hpp"
#include "process/spawn.hpp"
#include "process/step_line.hpp"
#include "util/errno_text.hpp"
#include "util/error.hpp"
#include "util/whole_number.hpp"

namespace arena {

namespace {

namespace fs = std::filesystem;

// The descriptor on which the disk step sends its descriptors back.
constexpr int kDiskSocket = 3;

// The disk step's failures go to its standard error, for the arena to show.
[[noreturn]] void step_fails(const std::string& what, int error = errno) {
    write_error_line(what + ": " + errno_text(error));
    std::_Exit(1);
}

// Namespaces of the step's own: a mount namespace whose mounts reach no other,
// in a user namespace of its own that maps the arena's user to itself when
// the arena is not root.
void make_namespaces() {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            step_fails("a mount namespace");
        }
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            step_fails("a user and mount namespace");
        }
        if (const auto failed = map_own_ids(uid, gid)) {
            step_fails(failed->file, failed->error);
        }
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) {
        step_fails("keeping the mounts to the namespace");
    }
}

// A seat as the disk step's words give it: the user and group of its bot
// (-1 for none) and its folder.
struct SeatWords {
    long long uid = -1;
    long long gid = -1;
    const char* folder = nullptr;
};

// The seats of "__launch disk BYTES FILES [UID GID FOLDER]…"; nothing when
// the words are not that.
std::optional<std::vector<SeatWords>> read_seats(int argc, char** argv) {
    if (argc < 5 || (argc - 5) % 3 != 0) {
        return std::nullopt;
    }
    std::vector<SeatWords> seats;
    for (int at = 5; at < argc; at += 3) {
        const auto uid = whole_number<long long>(argv[at]);
        const auto gid = whole_number<long long>(argv[at + 1]);
        if (!uid || !gid) {
            return std::nullopt;
        }
        seats.push_back({*uid, *gid, argv[at + 2]});
    }
    return seats;
}

// A disk over the seat's folder, with the bot's folder and /tmp in it, owned
// by the bot's user when one is given; its root is opened.
UniqueFd make_disk(const std::string& bytes, const std::string& files, const SeatWords& seat) {
    const char* const folder = seat.folder;
    const std::string options = "size=" + bytes + ",nr_inodes=" + files + ",mode=0755";
    if (::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        step_fails(std::string(folder) + ": a file system in memory");
    }
    UniqueFd root(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        step_fails(folder);
    }
    for (const char* name : {"work", "tmp"}) {
        // Open to others, as bubblewrap enters the folder without the rights
        // of root to do so.
        if (::mkdirat(root.get(), name, 0755) != 0) {
            step_fails(std::string(folder) + "/" + name);
        }
        if (seat.uid >= 0 && ::fchownat(root.get(), name, static_cast<uid_t>(seat.uid),
                                        static_cast<gid_t>(seat.gid), AT_SYMLINK_NOFOLLOW) != 0) {
            step_fails(std::string(folder) + "/" + name);
        }
    }
    return root;
}

// The devices of bubblewrap's own /dev, as nodes of the folder's own.
void make_device_nodes(int folder, const std::string& shown) {
    struct Device {
        const char* name;
        unsigned int major;
        unsigned int minor;
    };
    for (const Device& device :
         {Device{"null", 1, 3}, Device{"zero", 1, 5}, Device{"full", 1, 7}, Device{"random", 1, 8},
          Device{"urandom", 1, 9}, Device{"tty", 5, 0}}) {
        // Made, then opened to all: the step's umask would narrow the mode.
        if (::mknodat(folder, device.name, S_IFCHR | 0666, makedev(device.major, device.minor)) !=
                0 ||
            ::fchmodat(folder, device.name, 0666, 0) != 0) {
            step_fails(shown + "/" + device.name);
        }
    }
}

// The links of bubblewrap's own /dev.
void make_device_links(int folder, const std::string& shown) {
    struct Link {
        const char* name;
        const char* target;
    };
    for (const Link& link : {Link{"fd", "/proc/self/fd"}, Link{"stdin", "/proc/self/fd/0"},
                             Link{"stdout", "/proc/self/fd/1"}, Link{"stderr", "/proc/self/fd/2"},
                             Link{"core", "/proc/kcore"}, Link{"ptmx", "pts/ptmx"}}) {
        if (::symlinkat(link.target, folder, link.name) != 0) {
            step_fails(shown + "/" + link.name);
        }
    }
}

// A /dev for a kept sandbox, made once with it beside its disk: what
// bubblewrap's own /dev holds, on a small read-only file system of its own
// (mounted without "nodev" for its devices), with the folder of /dev/shm and
// a terminal file system of its own. Three mounts in all, where bubblewrap's
// takes a dozen and more; mounts are what sandboxes that start at once wait
// on one another for.
void make_device_folder(int disk, const std::string& folder) {
    const std::string dev = folder + "/dev";
    if (::mkdirat(disk, "dev", 0755) != 0 ||
        ::mount("tmpfs", dev.c_str(), "tmpfs", MS_NOSUID | MS_NOEXEC,
                "size=64k,nr_inodes=64,mode=0755") != 0) {
        step_fails(dev + ": a file system for the devices");
    }
    const UniqueFd root(::open(dev.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        step_fails(dev);
    }
    make_device_nodes(root.get(), dev);
    make_device_links(root.get(), dev);
    const std::string terminals = dev + "/pts";
    if (::mkdirat(root.get(), "shm", 0755) != 0 || ::mkdirat(root.get(), "pts", 0755) != 0 ||
        ::mount("devpts", terminals.c_str(), "devpts", MS_NOSUID | MS_NOEXEC,
                "newinstance,ptmxmode=0666,mode=620") != 0) {
        step_fails(terminals + ": a file system for terminals");
    }
    // Read-only from now on, as bubblewrap leaves its own: its remount in the
    // sandbox would add "nodev" too.
    if (::mount(nullptr, dev.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NOEXEC,
                nullptr) != 0) {
        step_fails(dev + ": keeping the devices read-only");
    }
}

void send_one(int fd) {
    if (!send_descriptors<1>(kDiskSocket, {fd})) {
        step_fails("sending a disk to the arena");
    }
}

// Reads what the disk step wrote to its standard error, once it has ended.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

UniqueFd receive_one(int socket, const std::string& errors) {
    auto fds = receive_descriptors<1>(socket);
    if (!fds) {
        throw Error::system("cannot make the bots' disks: " +
                            (errors.empty() ? std::string("the disk step sent nothing") : errors));
    }
    return std::move((*fds)[0]);
}

// folders: those the disk holds besides the bot's files, its root among them.
std::vector<std::string> disk_step_command(const std::vector<DiskSeat>& seats, int mib,
                                           std::uint64_t folders) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(mib) << 20;
    const std::uint64_t files = kFilesPerMib * static_cast<std::uint64_t>(mib) + folders;
    std::vector<std::string> argv = {launcher_program().string(), kLaunchArgument, kDiskArgument,
                                     std::to_string(bytes), std::to_string(files)};
    for (const DiskSeat& seat : seats) {
        argv.push_back(seat.user ? std::to_string(seat.user->uid) : "-1");
        argv.push_back(seat.user ? std::to_string(seat.user->gid) : "-1");
        argv.push_back(seat.folder.string());
    }
    return argv;
}

} // namespace

BotDisks BotDisks::make(const std::vector<DiskSeat>& seats, int mib) {
    int pair[2];
    int errors[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 ||
        ::pipe2(errors, O_CLOEXEC) != 0) {
        throw Error::system(std::string("cannot make the bots' disks: ") + errno_text(errno));
    }
    const UniqueFd socket(pair[0]);
    UniqueFd step_socket(pair[1]);
    const UniqueFd errors_read(errors[0]);
    UniqueFd errors_write(errors[1]);
    // The disk's root, the bot's folder and /tmp.
    Spawn spawn(disk_step_command(seats, mib, 3));
    spawn.named("the bots' disk step")
        .open(0, "/dev/null", O_RDONLY)
        .open(1, "/dev/null", O_WRONLY)
        .give(errors_write.get(), 2)
        .give(step_socket.get(), kDiskSocket)
        .close_from(kDiskSocket + 1);
    const pid_t step = spawn.start();
    step_socket.reset();
    errors_write.reset();
    int status = 0;
    while (::waitpid(step, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string said = read_all(errors_read.get());
    BotDisks disks;
    disks.bytes_ = static_cast<std::uint64_t>(mib) << 20;
    disks.mount_namespace_ = receive_one(socket.get(), said);
    if (!bots_have_users()) {
        disks.user_namespace_ = receive_one(socket.get(), said);
    }
    for (std::size_t seat = 0; seat < seats.size(); ++seat) {
        disks.roots_.push_back(receive_one(socket.get(), said));
    }
    return disks;
}

std::vector<int> BotDisks::namespace_descriptors() const {
    std::vector<int> fds;
    for (const UniqueFd* fd : {&user_namespace_, &mount_namespace_}) {
        if (fd->valid()) {
            fds.push_back(fd->get());
        }
    }
    return fds;
}

std::vector<std::string> entering_command(const std::vector<std::string>& argv,
                                          const BotDisks& disks) {
    const bool users = disks.user_namespace() >= 0;
    std::vector<std::string> words = {launcher_program().string(),
                                      kLaunchArgument,
                                      kEnterArgument,
                                      users ? std::to_string(kFirstExtraDescriptor) : "-1",
                                      std::to_string(kFirstExtraDescriptor + (users ? 1 : 0)),
                                      "--"};
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

int run_disk_step(int argc, char** argv) {
    // argv: program, "__launch", "disk", bytes, files, then uid, gid, folder
    // for each seat.
    const std::optional<std::vector<SeatWords>> seats = read_seats(argc, argv);
    if (!seats) {
        write_step_line("bad disk arguments");
        return 127;
    }
    make_namespaces();
    std::vector<UniqueFd> roots;
    roots.reserve(seats->size());
    for (const SeatWords& seat : *seats) {
        roots.push_back(make_disk(argv[3], argv[4], seat));
    }
    const UniqueFd mounts(::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC));
    const UniqueFd users(::open("/proc/self/ns/user", O_RDONLY | O_CLOEXEC));
    if (!mounts.valid() || !users.valid()) {
        step_fails("the namespaces of the disks");
    }
    send_one(mounts.get());
    if (::geteuid() != 0) {
        send_one(users.get());
    }
    for (const UniqueFd& root : roots) {
        send_one(root.get());
    }
    return 0;
}

bool is_disk_step(char** argv) {
    return argv[0] != nullptr && argv[1] != nullptr && argv[2] != nullptr &&
           std::strcmp(argv[1], kLaunchArgument) == 0 && std::strcmp(argv[2], kDiskArgument) == 0;
}

char** make_disk_for(char** argv) {
    // argv: program, "__launch", "disk", bytes, files, uid, gid, folder, "--",
    // command…
    int dash = 0;
    while (argv[dash] != nullptr && std::strcmp(argv[dash], "--") != 0) {
        ++dash;
    }
    const std::optional<std::vector<SeatWords>> seats = read_seats(dash, argv);
    if (argv[dash] == nullptr || argv[dash + 1] == nullptr || !seats || seats->size() != 1) {
        write_step_line("bad disk arguments");
        return nullptr;
    }
    make_namespaces();
    const UniqueFd disk = make_disk(argv[3], argv[4], seats->front());
    make_device_folder(disk.get(), seats->front().folder);
    return argv + dash + 1;
}

std::vector<std::string> disk_command(const DiskSeat& seat, int mib,
                                      const std::vector<std::string>& argv) {
    // The disk's root, the bot's folder, /tmp and the folder of /dev.
    std::vector<std::string> words = disk_step_command({seat}, mib, 4);
    words.emplace_back("--");
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

bool is_enter_step(char** argv) {
    return argv[0] != nullptr && argv[1] != nullptr && argv[2] != nullptr &&
           std::strcmp(argv[1], kLaunchArgument) == 0 && std::strcmp(argv[2], kEnterArgument) == 0;
}

char** enter_namespaces(char** argv) {
    // argv: program, "__launch", "enter", user, mount, "--", command…
    int argc = 0;
    while (argv[argc] != nullptr) {
        ++argc;
    }
    const std::optional<int> user_word = argc < 7 ? std::nullopt : whole_number<int>(argv[3]);
    const std::optional<int> mount_word = argc < 7 ? std::nullopt : whole_number<int>(argv[4]);
    if (!user_word || !mount_word || std::strcmp(argv[5], "--") != 0) {
        write_step_line("bad enter arguments");
        return nullptr;
    }
    const int users = *user_word;
    const int mounts = *mount_word;
    if ((users >= 0 && ::setns(users, CLONE_NEWUSER) != 0) || ::setns(mounts, CLONE_NEWNS) != 0) {
        write_step_line("cannot enter the bots' disks: " + errno_text(errno));
        return nullptr;
    }
    for (const int fd : {users, mounts}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return argv + 6;
}

int run_enter_step(int /*argc*/, char** argv) {
    char** const command = enter_namespaces(argv);
    if (command == nullptr) {
        return 126;
    }
    ::execvp(command[0], command);
    write_step_line(std::string("cannot start ") + command[0] + ": " + errno_text(errno));
    return 127;
}

} // namespace arena
