#include "process/sandbox_inside.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/bot_user.hpp"
#include "process/child.hpp"
#include "process/descriptor_passing.hpp"
#include "util/unique_fd.hpp"

namespace arena {

namespace {

std::string uid_word(const std::optional<BotUser>& user, bool group) {
    if (!user) {
        return "-1";
    }
    return std::to_string(group ? user->gid : user->uid);
}

[[noreturn]] void cannot(const char* what) {
    std::fprintf(stderr, "arena: cannot confine the bot: %s: %s\n", what, std::strerror(errno));
    std::fflush(stderr);
    std::_Exit(126);
}

void write_proc_file(const char* name, const std::string& text) {
    const UniqueFd fd(::open(name, O_WRONLY | O_CLOEXEC));
    if (!fd.valid() ||
        ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        cannot(name);
    }
}

// From root to the bot's user, in a user namespace of its own, so that its
// bound on processes counts only its own.
void become(uid_t uid, gid_t gid) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0) {
        cannot("taking on the bot's group");
    }
    if (::setuid(uid) != 0) {
        cannot("taking on the bot's user");
    }
    // Only a dumpable process may write its own maps; afterwards nothing that
    // runs as the same user may look into this step.
    ::prctl(PR_SET_DUMPABLE, 1);
    if (::unshare(CLONE_NEWUSER) != 0) {
        cannot("a user namespace");
    }
    write_proc_file("/proc/self/setgroups", "deny");
    write_proc_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    write_proc_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

void set_limit(int resource, rlim_t value, const char* what) {
    const rlimit limit{value, value};
    if (value > 0 && ::setrlimit(resource, &limit) != 0) {
        cannot(what);
    }
}

} // namespace

std::vector<std::string> inside_step(int memory_mib, int processes, const std::string& socket) {
    const std::optional<BotUser> user = bot_user();
    return {launcher_program().string(),
            kLaunchArgument,
            kInsideArgument,
            std::to_string(static_cast<std::uint64_t>(memory_mib) << 20),
            std::to_string(processes),
            uid_word(user, false),
            uid_word(user, true),
            socket,
            "--"};
}

int run_inside(int argc, char** argv) {
    // argv: program, "__launch", "inside", memory, processes, uid, gid, socket,
    // "--", command…
    if (argc < 9 || std::strcmp(argv[8], "--") != 0) {
        std::fprintf(stderr, "arena: bad sandbox arguments\n");
        return 127;
    }
    const auto memory = static_cast<rlim_t>(std::strtoull(argv[3], nullptr, 10));
    const auto processes = static_cast<rlim_t>(std::strtoull(argv[4], nullptr, 10));
    const long long uid = std::atoll(argv[5]);
    const long long gid = std::atoll(argv[6]);
    const int socket = std::atoi(argv[7]);
    if (uid >= 0) {
        become(static_cast<uid_t>(uid), static_cast<gid_t>(gid));
    }
    ::prctl(PR_SET_DUMPABLE, 0);
    if (argc == 9) {
        return 0;
    }
    // The bot's input, output and standard error, as the arena sent them;
    // they arrive close-on-exec, and are made the bot's own streams in its
    // process.
    auto pipes = receive_descriptors<3>(socket);
    if (!pipes) {
        cannot("receiving the bot's pipes");
    }
    const pid_t bot = ::fork();
    if (bot < 0) {
        cannot("starting the bot");
    }
    if (bot == 0) {
        // The limits are the bot's; this step stays free of them.
        set_limit(RLIMIT_AS, memory, "the memory limit");
        set_limit(RLIMIT_NPROC, processes, "the bound on processes");
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2((*pipes)[static_cast<std::size_t>(fd)].get(), fd);
        }
        ::execvp(argv[9], argv + 9);
        std::fprintf(stderr, "arena: cannot start %s: %s\n", argv[9], std::strerror(errno));
        std::_Exit(127);
    }
    // Only the bot holds its pipes now.
    for (UniqueFd& fd : *pipes) {
        fd.reset();
    }
    int status = 0;
    while (::waitpid(bot, &status, 0) < 0 && errno == EINTR) {
    }
    [[maybe_unused]] const ssize_t sent = ::send(socket, &status, sizeof status, MSG_NOSIGNAL);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace arena
