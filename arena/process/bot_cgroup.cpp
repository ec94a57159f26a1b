// Cgroups of bots in a cgroup v2 folder given to the arena.
#include "process/bot_cgroup.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "util/errno_text.hpp"
#include "util/error.hpp"
#include "util/files.hpp"
#include "util/unique_fd.hpp"

namespace arena {

namespace {

// Writes a control file's value; false, with errno set, when it cannot.
bool write_control(const std::filesystem::path& file, const std::string& value) {
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    return fd.valid() &&
           ::write(fd.get(), value.data(), value.size()) == static_cast<ssize_t>(value.size());
}

void write_or_throw(const std::filesystem::path& file, const std::string& value) {
    if (!write_control(file, value)) {
        throw Error::system("--cgroup: " + file.string() + ": cannot write \"" + value +
                            "\": " + errno_text(errno));
    }
}

// The words of a control file such as cgroup.controllers.
bool lists(const std::filesystem::path& file, const std::string& word) {
    std::istringstream words(try_read_file(file));
    // Whole words are compared: in "cpuset memory pids", "pids" matches the third word, while
    // "cpu" matches none.
    for (std::string listed; words >> listed;) {
        if (listed == word) {
            return true;
        }
    }
    return false;
}

} // namespace

void prepare_cgroup_folder(const std::filesystem::path& folder) {
    bool enabled = true;
    for (const char* controller : {"memory", "pids"}) {
        if (!lists(folder / "cgroup.controllers", controller)) {
            throw Error::system("--cgroup " + folder.string() +
                                ": not a cgroup v2 folder with the " + controller +
                                " controller (see its cgroup.controllers)");
        }
        // Stays true only when both controllers are already on for the children; a single one
        // missing leads to the write below.
        enabled = enabled && lists(folder / "cgroup.subtree_control", controller);
    }
    if (!enabled) {
        // Children have memory.max and pids.max only once these controllers are enabled here, so
        // this must come before any BotCgroup is made in the folder. Naming one that is already on
        // changes nothing.
        write_or_throw(folder / "cgroup.subtree_control", "+memory +pids");
    }
}

BotCgroup::BotCgroup(const std::filesystem::path& folder, const std::string& name,
                     std::uint64_t memory_bytes, int processes)
    : path_(folder / name) {
    // mkdir also fails when the name is taken, so each bot needs a name of its own within the
    // folder.
    if (::mkdir(path_.c_str(), 0755) != 0) {
        throw Error::system("--cgroup: " + path_.string() + ": cannot make: " + errno_text(errno));
    }
    // The destructor does not run for an object whose constructor throws, so a limit that cannot
    // be set has to remove the new cgroup here.
    try {
        write_or_throw(path_ / "memory.max",
                       memory_bytes > 0 ? std::to_string(memory_bytes) : std::string("max"));
        // Without this, a bot at its memory limit could go on growing into swap.
        write_or_throw(path_ / "memory.swap.max", "0");
        // Out of memory, every process of the bot goes, not one the kernel
        // picks.
        write_or_throw(path_ / "memory.oom.group", "1");
        // The bot's bound leaves room for the sandbox around it: 10 processes become a limit of
        // 13, and 0 becomes "max".
        write_or_throw(path_ / "pids.max", processes > 0
                                               ? std::to_string(processes + kSandboxProcesses)
                                               : std::string("max"));
    } catch (...) {
        ::rmdir(path_.c_str());
        throw;
    }
}

BotCgroup::BotCgroup(BotCgroup&& other) noexcept : path_(std::move(other.path_)) {
    // A moved-from path has no guaranteed value. Clearing it tells the other object's destructor
    // that it no longer owns a cgroup.
    other.path_.clear();
}

BotCgroup::~BotCgroup() {
    if (path_.empty()) {
        return;
    }
    // Must come before the removal, as rmdir refuses a cgroup that still has live processes.
    kill();
    // A cgroup goes once its last process has; that takes a moment after
    // the kill.
    for (int tries = 0; tries < 100 && ::rmdir(path_.c_str()) != 0 && errno == EBUSY; ++tries) {
        // At most 100 waits of 2 ms, so about 200 ms in all; after that, or on an error other than
        // EBUSY, the folder is left in place.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool BotCgroup::killed_for_memory() const {
    std::istringstream events(try_read_file(path_ / "memory.events"));
    for (std::string key; events >> key;) {
        // The file holds pairs of a key and a count, such as "oom_kill 1", so each key read must
        // be followed by its number to stay in step.
        long long count = 0;
        events >> count;
        if ((key == "oom_kill" || key == "oom_group_kill") && count > 0) {
            return true;
        }
    }
    return false;
}

void BotCgroup::kill() const {
    // A failed write goes unreported, so callers cannot tell from this call whether the processes
    // were killed.
    write_control(path_ / "cgroup.kill", "1");
}

} // namespace arena
