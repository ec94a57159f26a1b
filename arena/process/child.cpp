#include "process/child.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "process/sandbox_inside.hpp"

extern char** environ;

namespace arena {

std::string ExitInfo::describe() const {
    if (signalled) {
        return "killed by signal " + std::to_string(code) + " (" + strsignal(code) + ")";
    }
    return "exit status " + std::to_string(code);
}

namespace {

// Groups to end from the signal handler. Slots hold a group id or 0; only
// lock-free atomics are touched there, as a handler may.
struct GroupSlot {
    std::atomic<pid_t> group{0};
    std::atomic<int> signal{SIGKILL};
};
std::array<GroupSlot, 1024> g_groups;

void register_group(pid_t group, int signal) {
    for (GroupSlot& slot : g_groups) {
        pid_t expected = 0;
        if (slot.group.compare_exchange_strong(expected, group)) {
            slot.signal.store(signal);
            return;
        }
    }
    // With every slot taken the group still dies with its parent through the
    // parent-death signal; it is only not ended early on an interrupt.
}

void unregister_group(pid_t group) {
    for (GroupSlot& slot : g_groups) {
        pid_t expected = group;
        if (slot.group.compare_exchange_strong(expected, 0)) {
            return;
        }
    }
}

void on_interrupt(int signal) {
    for (GroupSlot& slot : g_groups) {
        const pid_t group = slot.group.load();
        if (group > 0) {
            ::kill(-group, slot.signal.load());
        }
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::filesystem::path& launcher_path() {
    static std::filesystem::path path = "/proc/self/exe";
    return path;
}

void make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
}

// Sends descriptors in one message; the receiver gets copies of them.
void send_descriptors(int socket, std::initializer_list<int> fds) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 3)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(header), fds.begin(), sizeof(int) * fds.size());
    if (::sendmsg(socket, &message, MSG_NOSIGNAL) != 1) {
        throw std::runtime_error(std::string("cannot pass a bot its pipes: ") +
                                 std::strerror(errno));
    }
}

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("cannot make a pipe non-blocking: ") +
                                 std::strerror(errno));
    }
}

// The posix_spawn_* calls return an error number instead of setting errno.
void check_spawn_setup(int error, const char* what) {
    if (error != 0) {
        throw std::runtime_error(std::string("cannot prepare a bot's start (") + what +
                                 "): " + std::strerror(error));
    }
}

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        check_spawn_setup(posix_spawnattr_init(&attributes), "attributes");
        if (const int error = posix_spawn_file_actions_init(&actions); error != 0) {
            posix_spawnattr_destroy(&attributes);
            check_spawn_setup(error, "file actions");
        }
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

void set_launcher(std::filesystem::path path) {
    launcher_path() = std::move(path);
}

std::filesystem::path launcher_program() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical(launcher_path(), error);
    return error ? launcher_path() : path;
}

namespace {

// The signal that tells a bot's guardian that the arena has died.
constexpr int kParentGone = SIGUSR2;

// Ends the guardian the way its bot ended, so that the arena sees the bot's
// own exit status or signal.
int end_like(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    const int signal = WTERMSIG(status);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    return 128 + signal;
}

// The arena is gone: the whole group goes, however the bot's processes were
// started. A gentler stop signal gets a second to take effect first.
[[noreturn]] void end_group(int stop_signal, pid_t bot) {
    ::kill(-::getpgrp(), stop_signal);
    if (stop_signal != SIGKILL) {
        for (int waited = 0; waited < 100 && ::waitpid(bot, nullptr, WNOHANG) == 0; ++waited) {
            ::usleep(10000);
        }
    }
    ::kill(-::getpgrp(), SIGKILL);
    ::_exit(128 + SIGKILL);
}

void redirect_to_null(int fd) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, fd);
        ::close(null);
    }
}

} // namespace

int run_launcher(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[2], kInsideArgument) == 0) {
        return run_inside(argc, argv);
    }
    // argv: program, "__launch", parent pid, signal, "--", command…
    if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
        std::fprintf(stderr, "arena: bad launcher arguments\n");
        return 127;
    }
    const pid_t parent = static_cast<pid_t>(std::atoll(argv[2]));
    const int stop_signal = std::atoi(argv[3]);

    // This process stays as the group's guardian: the parent-death signal
    // reaches only the arena's own child, so it is this process that ends
    // whatever the bot started when the arena dies, even by SIGKILL.
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    sigaddset(&watched, kParentGone);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &watched, &previous);
    ::prctl(PR_SET_PDEATHSIG, kParentGone);
    // The parent may have died before the signal was armed.
    if (::getppid() != parent) {
        return 127;
    }
    const pid_t bot = ::fork();
    if (bot < 0) {
        std::fprintf(stderr, "arena: cannot start %s: %s\n", argv[5], std::strerror(errno));
        return 127;
    }
    if (bot == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::execvp(argv[5], argv + 5);
        std::fprintf(stderr, "arena: cannot start %s: %s\n", argv[5], std::strerror(errno));
        ::_exit(127);
    }
    // The bot's pipes must close when the bot's processes end, not with the
    // guardian; and a gentle stop of the group is for the bot to act on.
    for (int fd : {0, 1, 2}) {
        redirect_to_null(fd);
    }
    if (stop_signal != SIGKILL) {
        ::signal(stop_signal, SIG_IGN);
    }
    for (;;) {
        siginfo_t info{};
        const int signal = ::sigwaitinfo(&watched, &info);
        if (signal == kParentGone) {
            end_group(stop_signal, bot);
        }
        int status = 0;
        if (signal == SIGCHLD && ::waitpid(bot, &status, WNOHANG) == bot) {
            return end_like(status);
        }
    }
}

ChildProcess ChildProcess::spawn(const SpawnOptions& options) {
    if (options.argv.empty()) {
        throw std::runtime_error("empty command");
    }
    ChildProcess child;
    child.stop_signal_ = options.stop_signal;
    UniqueFd child_in;
    UniqueFd child_out;
    UniqueFd child_err;
    make_pipe(child_in, child.in_);
    UniqueFd child_socket;
    if (options.through_sandbox) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            throw std::runtime_error(std::string("cannot create a socket: ") +
                                     std::strerror(errno));
        }
        child.status_ = UniqueFd(ends[0]);
        child_socket = UniqueFd(ends[1]);
    }
    UniqueFd output_file;
    if (options.output_file) {
        output_file = UniqueFd(
            ::open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!output_file.valid()) {
            throw std::runtime_error(options.output_file->string() +
                                     ": cannot create: " + std::strerror(errno));
        }
    } else {
        make_pipe(child.out_, child_out);
        make_pipe(child.err_, child_err);
    }

    SpawnSetup setup;
    check_spawn_setup(posix_spawnattr_setpgroup(&setup.attributes, 0), "process group");
    sigset_t signals;
    sigemptyset(&signals);
    check_spawn_setup(posix_spawnattr_setsigmask(&setup.attributes, &signals), "signal mask");
    sigemptyset(&signals);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&signals, signal);
    }
    check_spawn_setup(posix_spawnattr_setsigdefault(&setup.attributes, &signals),
                      "default signals");
    check_spawn_setup(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP |
                                                                      POSIX_SPAWN_SETSIGMASK |
                                                                      POSIX_SPAWN_SETSIGDEF),
                      "flags");
    int in_fd = child_in.get();
    int out_fd = output_file.valid() ? output_file.get() : child_out.get();
    const int err_fd = output_file.valid() ? output_file.get() : child_err.get();
    int first_closed = 3;
    UniqueFd null;
    if (child_socket.valid()) {
        // The sandbox's own processes would hold whatever they are given
        // until the bot's last process ends, so that a bot closing its output
        // would go unseen: the bot's pipes travel in a message on the socket
        // instead, past them, and only their own messages go to the bot's
        // standard error.
        null = UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!null.valid()) {
            throw std::runtime_error(std::string("cannot open /dev/null: ") + std::strerror(errno));
        }
        send_descriptors(child.status_.get(), {child_in.get(), child_out.get(), child_err.get()});
        in_fd = null.get();
        out_fd = null.get();
        check_spawn_setup(posix_spawn_file_actions_adddup2(&setup.actions, child_socket.get(), 3),
                          "the sandbox's socket");
        first_closed = 4;
    }
    check_spawn_setup(posix_spawn_file_actions_adddup2(&setup.actions, in_fd, 0), "input");
    check_spawn_setup(posix_spawn_file_actions_adddup2(&setup.actions, out_fd, 1), "output");
    check_spawn_setup(posix_spawn_file_actions_adddup2(&setup.actions, err_fd, 2), "error output");
    check_spawn_setup(posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_closed),
                      "closing descriptors");
    if (!options.workdir.empty()) {
        check_spawn_setup(
            posix_spawn_file_actions_addchdir_np(&setup.actions, options.workdir.c_str()),
            "working directory");
    }

    const std::string launcher = launcher_path().string();
    std::vector<std::string> words = {launcher, kLaunchArgument, std::to_string(::getpid()),
                                      std::to_string(options.stop_signal), "--"};
    words.insert(words.end(), options.argv.begin(), options.argv.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, launcher.c_str(), &setup.actions, &setup.attributes,
                                    argv.data(), environ);
    if (error != 0) {
        throw std::runtime_error("cannot start " + options.argv[0] + ": " + std::strerror(error));
    }
    child.pid_ = pid;
    register_group(pid, options.stop_signal);
#ifdef SYS_pidfd_open
    child.exit_fd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
    for (const UniqueFd* fd : {&child.in_, &child.out_, &child.err_, &child.status_}) {
        if (fd->valid()) {
            set_nonblocking(fd->get());
        }
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), stop_signal_(other.stop_signal_), exit_(other.exit_),
      in_(std::move(other.in_)), out_(std::move(other.out_)), err_(std::move(other.err_)),
      exit_fd_(std::move(other.exit_fd_)), status_(std::move(other.status_)) {
    other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
    kill_group();
}

std::optional<ExitInfo> ChildProcess::peek_exit(Micros wait) {
    if (exit_ || pid_ < 0) {
        return exit_;
    }
    const MonoTime until = now_us() + wait;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_) {
            ExitInfo result;
            result.signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
            result.code = info.si_status;
            exit_ = reported_status().value_or(result);
            return exit_;
        }
        if (now_us() >= until) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::optional<ExitInfo> ChildProcess::reported_status() {
    int status = 0;
    if (!status_.valid() ||
        ::recv(status_.get(), &status, sizeof status, MSG_DONTWAIT) != sizeof status) {
        return std::nullopt;
    }
    ExitInfo info;
    info.signalled = WIFSIGNALED(status);
    info.code = info.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    return info;
}

void ChildProcess::stop() {
    in_.reset();
    out_.reset();
    err_.reset();
    if (pid_ < 0) {
        return;
    }
    // The leader is not yet reaped, so its group id still names this group.
    ::kill(-pid_, stop_signal_);
    ::kill(pid_, stop_signal_);
}

void ChildProcess::kill_group() {
    stop();
    exit_fd_.reset();
    if (pid_ < 0) {
        return;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (stop_signal_ != SIGKILL) {
        // A gentler stop signal lets the child clean up; whatever is left of
        // its group afterwards is ended for good.
        ::kill(-pid_, SIGKILL);
    }
    unregister_group(pid_);
    pid_ = -1;
}

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace arena
