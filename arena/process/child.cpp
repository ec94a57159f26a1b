// Child processes, the launcher that guards their groups, and the interrupt
// handlers; see child.hpp.

#include "process/child.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "process/bot_disk.hpp"
#include "process/descriptor_passing.hpp"
#include "process/sandbox_inside.hpp"
#include "process/sandbox_keeper.hpp"
#include "process/spawn.hpp"
#include "process/step_line.hpp"
#include "util/errno_text.hpp"
#include "util/error.hpp"
#include "util/whole_number.hpp"

namespace arena {

std::string ExitInfo::describe() const {
    if (signalled) {
        return "killed by signal " + std::to_string(code) + " (" + signal_text(code) + ")";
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

// The note written on an interrupt, in a fixed buffer so that the handler
// reads no memory that can move; its length is published last.
std::array<char, 1024> g_note_text;
std::atomic<std::size_t> g_note_size{0};

// Gives the signal its default action again; safe in a signal handler.
void restore_default(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void on_interrupt(int signal) {
    for (GroupSlot& slot : g_groups) {
        const pid_t group = slot.group.load();
        if (group > 0) {
            ::kill(-group, slot.signal.load());
        }
    }
    if (const std::size_t size = g_note_size.load(); size > 0) {
        // Nothing more can be done if it is not written.
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, g_note_text.data(), size);
    }
    restore_default(signal);
    // The signal ends the arena as it would have without the handler; should
    // it not be delivered, the arena ends all the same.
    if (::raise(signal) != 0) {
        ::_exit(128 + signal);
    }
}

std::filesystem::path& launcher_path() {
    static std::filesystem::path path = "/proc/self/exe";
    return path;
}

// A pipe's read and write ends, both close-on-exec.
std::pair<UniqueFd, UniqueFd> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw Error::system(std::string("cannot create a pipe: ") + errno_text(errno));
    }
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        throw Error::system(std::string("cannot make a pipe non-blocking: ") + errno_text(errno));
    }
}

UniqueFd open_null() {
    UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null.valid()) {
        throw Error::system(std::string("cannot open /dev/null: ") + errno_text(errno));
    }
    return null;
}

UniqueFd create_output_file(const std::filesystem::path& file) {
    UniqueFd output(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!output.valid()) {
        throw Error::system(file.string() + ": cannot create: " + errno_text(errno));
    }
    return output;
}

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
    restore_default(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    // A signal that does not end the guardian leaves the status that names it.
    ::raise(signal); // NOLINT(cert-err33-c): see above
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

// What the guardian starts: the command, and the cores and the cgroup
// (its cgroup.procs file) it goes to, "-" for none.
struct Launched {
    char** command;
    const char* cores;
    const char* cgroup_procs;
};

// In the guardian's child: the command joins its cgroup and keeps to its
// cores (the guardian itself runs wherever it may, in the arena's cgroup),
// then runs.
[[noreturn]] void start_launched(const Launched& launched, const sigset_t& signals) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::pthread_sigmask(SIG_SETMASK, &signals, nullptr);
    if (std::strcmp(launched.cgroup_procs, "-") != 0) {
        const UniqueFd procs(::open(launched.cgroup_procs, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        const std::string pid = std::to_string(::getpid());
        if (!procs.valid() ||
            ::write(procs.get(), pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
            write_step_line(std::string("cannot join the bot's cgroup ") + launched.cgroup_procs +
                            ": " + errno_text(errno));
            ::_exit(127);
        }
    }
    if (std::strcmp(launched.cores, "-") != 0 && !keep_to_cores(launched.cores)) {
        write_step_line(std::string("cannot keep the bot to cores ") + launched.cores + ": " +
                        errno_text(errno));
        ::_exit(127);
    }
    char** command = launched.command;
    if (is_enter_step(command) && (command = enter_namespaces(command)) == nullptr) {
        ::_exit(126);
    }
    if (is_disk_step(command) && (command = make_disk_for(command)) == nullptr) {
        ::_exit(126);
    }
    ::execvp(command[0], command);
    write_step_line(std::string("cannot start ") + command[0] + ": " + errno_text(errno));
    ::_exit(127);
}

void redirect_to_null(int fd) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, fd);
        ::close(null);
    }
}

// Guards the bot's process group until the bot ends, then ends the same way;
// ends the whole group first should the arena die.
int guard_group(const Launched& launched, pid_t parent, int stop_signal) {
    // This process stays as the group's guardian: the parent-death signal
    // reaches only the arena's own child, so it is this process that ends
    // whatever the bot started when the arena dies, even by SIGKILL.
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    sigaddset(&watched, kParentGone);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &watched, &previous);
    ::prctl(PR_SET_PDEATHSIG, kParentGone);
    // The parent may have died before the signal was armed.
    if (::getppid() != parent) {
        return 127;
    }
    const pid_t bot = ::fork();
    if (bot < 0) {
        write_step_line(std::string("cannot start ") + launched.command[0] + ": " +
                        errno_text(errno));
        return 127;
    }
    if (bot == 0) {
        start_launched(launched, previous);
    }
    // The bot's pipes must close when the bot's processes end, not with the
    // guardian; and a gentle stop of the group is for the bot to act on.
    for (int fd : {0, 1, 2}) {
        redirect_to_null(fd);
    }
    if (stop_signal != SIGKILL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(stop_signal, &ignore, nullptr);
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

// A confined bot's sandbox needs no guardian, and the launcher becomes it:
// bubblewrap ends the whole sandbox when it dies (--die-with-parent), as it
// does when the arena dies, whose parent-death signal is armed here; and the
// inside step reports how the bot ended.
[[noreturn]] void become_sandbox(const Launched& launched, pid_t parent) {
    sigset_t current;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &current);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the signal was armed.
    if (::getppid() != parent) {
        ::_exit(127);
    }
    start_launched(launched, current);
}

// A bot in a kept sandbox needs no guardian either: the launcher becomes its
// join step, which ends the bot when it dies, as it does when the arena dies.
[[noreturn]] void join_in_place(const Launched& launched, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        ::_exit(127);
    }
    int argc = 0;
    while (launched.command[argc] != nullptr) {
        ++argc;
    }
    ::_exit(run_join_step(argc, launched.command));
}

} // namespace

int run_launcher(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[2], kInsideArgument) == 0) {
        return run_inside(argc, argv);
    }
    if (argc > 2 && std::strcmp(argv[2], kDiskArgument) == 0) {
        return run_disk_step(argc, argv);
    }
    if (argc > 2 && std::strcmp(argv[2], kEnterArgument) == 0) {
        return run_enter_step(argc, argv);
    }
    if (argc > 2 && std::strcmp(argv[2], kResidentArgument) == 0) {
        return run_resident(argc, argv);
    }
    if (argc > 2 && std::strcmp(argv[2], kKeepArgument) == 0) {
        return run_keeper_step(argc, argv);
    }
    // argv: program, "__launch", parent pid, signal, cores, cgroup, "--",
    // command…
    const std::optional<pid_t> parent = argc < 8 ? std::nullopt : whole_number<pid_t>(argv[2]);
    const std::optional<int> stop_signal = argc < 8 ? std::nullopt : whole_number<int>(argv[3]);
    if (!parent || !stop_signal || std::strcmp(argv[6], "--") != 0) {
        write_step_line("bad launcher arguments");
        return 127;
    }
    const Launched launched{argv + 7, argv[4], argv[5]};
    if (is_enter_step(launched.command) || is_disk_step(launched.command)) {
        become_sandbox(launched, *parent);
    }
    if (is_join_step(launched.command)) {
        join_in_place(launched, *parent);
    }
    return guard_group(launched, *parent, *stop_signal);
}

namespace {

// The launcher that starts the command as the guardian of its group, in a
// group of its own, with the signals a new program expects.
Spawn launcher_spawn(const SpawnOptions& options) {
    std::vector<std::string> words = {launcher_path().string(),
                                      kLaunchArgument,
                                      std::to_string(::getpid()),
                                      std::to_string(options.stop_signal),
                                      options.cores.empty() ? "-" : core_list_text(options.cores),
                                      options.cgroup_procs.empty() ? std::string("-")
                                                                   : options.cgroup_procs.string(),
                                      "--"};
    words.insert(words.end(), options.argv.begin(), options.argv.end());
    Spawn spawn(std::move(words));
    spawn.named(options.argv[0]).own_group().reset_signals({SIGPIPE, SIGINT, SIGTERM, SIGHUP});
    if (!options.workdir.empty()) {
        spawn.in_folder(options.workdir);
    }
    return spawn;
}

} // namespace

// The child's ends of its streams, and of the sandbox's socket, kept open
// until it has started.
struct ChildProcess::ChildEnds {
    UniqueFd input;
    // The write end of the output's pipe, or the output file.
    UniqueFd output;
    // The write end of standard error's pipe; none when the file takes both.
    UniqueFd errors;
    UniqueFd socket;
    UniqueFd null;
    std::vector<UniqueFd> extra;
};

ChildProcess ChildProcess::spawn(const SpawnOptions& options) {
    if (options.argv.empty()) {
        throw Error::system("empty command");
    }
    ChildProcess child;
    child.stop_signal_ = options.stop_signal;
    Spawn spawn = launcher_spawn(options);
    ChildEnds ends = child.open_streams(options);
    child.give_streams(ends, spawn, options.extra_descriptors);
    child.started(spawn.start());
    return child;
}

ChildProcess::ChildEnds ChildProcess::open_streams(const SpawnOptions& options) {
    ChildEnds ends;
    std::tie(ends.input, in_) = make_pipe();
    if (options.through_sandbox) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            throw Error::system(std::string("cannot create a socket: ") + errno_text(errno));
        }
        control_ = SandboxControl(UniqueFd(pair[0]), pipe_identity(in_.get()));
        ends.socket = UniqueFd(pair[1]);
    }
    if (options.output_file) {
        ends.output = create_output_file(*options.output_file);
    } else {
        std::tie(out_, ends.output) = make_pipe();
        std::tie(err_, ends.errors) = make_pipe();
    }
    return ends;
}

void ChildProcess::give_streams(ChildEnds& ends, Spawn& spawn,
                                const std::vector<int>& extra) const {
    const int errors = ends.errors.valid() ? ends.errors.get() : ends.output.get();
    if (!ends.socket.valid() && extra.empty()) {
        spawn.give(ends.input.get(), 0).give(ends.output.get(), 1).give(errors, 2).close_from(3);
        return;
    }
    if (!ends.socket.valid()) {
        // Nothing inherited stays in the sandbox socket's place either.
        ends.null = open_null();
        spawn.give(ends.input.get(), 0)
            .give(ends.output.get(), 1)
            .give(errors, 2)
            .give(ends.null.get(), kSandboxSocket);
    } else {
        // The sandbox's own processes would hold whatever they are given
        // until the bot's last process ends, so that a bot closing its output
        // would go unseen: the bot's streams travel in a message on the
        // socket instead, past them, and only their own messages go to the
        // bot's standard error.
        if (!send_descriptors<3>(control_.fd(), {ends.input.get(), ends.output.get(), errors})) {
            throw Error::system(std::string("cannot pass a bot its pipes: ") + errno_text(errno));
        }
        ends.null = open_null();
        spawn.give(ends.socket.get(), kSandboxSocket)
            .give(ends.null.get(), 0)
            .give(ends.null.get(), 1)
            .give(errors, 2);
    }
    // Copies above every target, so that giving one cannot replace another.
    for (std::size_t i = 0; i < extra.size(); ++i) {
        ends.extra.emplace_back(::fcntl(extra[i], F_DUPFD_CLOEXEC, kFirstExtraDescriptor + 16));
        if (!ends.extra.back().valid()) {
            throw Error::system(std::string("cannot pass a bot a descriptor: ") +
                                errno_text(errno));
        }
        spawn.give(ends.extra.back().get(), kFirstExtraDescriptor + static_cast<int>(i));
    }
    spawn.close_from(kFirstExtraDescriptor + static_cast<int>(extra.size()));
}

void ChildProcess::started(pid_t pid) {
    pid_ = pid;
    register_group(pid, stop_signal_);
    exit_fd_ = exit_descriptor(pid);
    for (const int fd : {in_.get(), out_.get(), err_.get(), control_.fd()}) {
        if (fd >= 0) {
            set_nonblocking(fd);
        }
    }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), stop_signal_(other.stop_signal_), exit_(other.exit_),
      in_(std::move(other.in_)), out_(std::move(other.out_)), err_(std::move(other.err_)),
      exit_fd_(std::move(other.exit_fd_)), control_(std::move(other.control_)) {
    other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
    kill_group();
}

std::optional<ExitInfo> ChildProcess::peek_exit() {
    if (exit_ || pid_ < 0) {
        return exit_;
    }
    // A confined bot's end is known from its inside step's report, before
    // its sandbox has ended too: every process of the bot is gone by then.
    control_.read_reports();
    if (const std::optional<int> status = control_.ended_status()) {
        const bool signalled = WIFSIGNALED(*status);
        exit_ = ExitInfo{signalled, signalled ? WTERMSIG(*status) : WEXITSTATUS(*status)};
        exit_fd_.reset();
        return exit_;
    }
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid_) {
        return std::nullopt;
    }
    ExitInfo leader;
    leader.signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    leader.code = info.si_status;
    // The inside step reports before it ends.
    control_.read_reports();
    if (const std::optional<int> status = control_.ended_status()) {
        leader.signalled = WIFSIGNALED(*status);
        leader.code = leader.signalled ? WTERMSIG(*status) : WEXITSTATUS(*status);
    }
    exit_ = leader;
    // Nothing more is to be learnt from the exit's descriptor.
    exit_fd_.reset();
    return exit_;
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

bool ChildProcess::wait_for_exit(Micros wait) {
    const MonoTime until = now_us() + wait;
    while (!peek_exit()) {
        const Micros left = until - now_us();
        if (left <= Micros::zero()) {
            return false;
        }
        const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left);
        if (exit_fd_.valid()) {
            pollfd ended{exit_fd_.get(), POLLIN, 0};
            ::poll(&ended, 1, static_cast<int>(left_ms.count()));
        } else {
            std::this_thread::sleep_for(std::min(left_ms, std::chrono::milliseconds(10)));
        }
    }
    return true;
}

void ChildProcess::kill_group() {
    stop();
    if (pid_ < 0) {
        return;
    }
    // A gentler stop signal lets the child clean up, for a while.
    if (stop_signal_ != SIGKILL) {
        wait_for_exit(kGentleStopGrace);
    }
    // Until the leader is reaped its id names this group and no other, so
    // whatever is left of the group is ended for good first.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    exit_fd_.reset();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    unregister_group(pid_);
    pid_ = -1;
}

void set_interrupt_note(std::string_view note) {
    g_note_size.store(0);
    const std::size_t size = std::min(note.size(), g_note_text.size());
    std::copy_n(note.data(), size, g_note_text.data());
    g_note_size.store(size);
}

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        throw Error::system("cannot ignore SIGPIPE: " + errno_text(errno));
    }
}

} // namespace arena
