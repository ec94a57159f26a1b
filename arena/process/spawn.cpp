// Programs started as a Spawn describes them; see spawn.hpp.

#include "process/spawn.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "util/errno_text.hpp"
#include "util/unique_fd.hpp"

// Builds up a description of a program to start and then starts it, returning the child's pid or
// throwing a SpawnError. The setters only record wishes and the descriptor steps in call order;
// nothing touches the system until start() runs. Without resource limits the start goes through
// posix_spawn; with one it goes through a fork whose child does the same set-up by hand and
// reports a failed step through a pipe. Both ways enter the working folder before the descriptor
// steps, so relative file names resolve there.
extern char** environ;

namespace arena {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw SpawnError(what, error);
}

// posix_spawn's attribute and file-action objects, released on every path.
// The posix_spawn_* calls return an error number instead of setting errno.
class SpawnSetup {
public:
    // A constructor that throws never gets its destructor run, so a failure of the second init has
    // to destroy the attributes itself before check() throws.
    explicit SpawnSetup(const std::string& name) : name_(name) {
        check(posix_spawnattr_init(&attributes), "attributes");
        if (const int error = posix_spawn_file_actions_init(&actions); error != 0) {
            posix_spawnattr_destroy(&attributes);
            check(error, "file actions");
        }
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void check(int error, const char* what) const {
        if (error != 0) {
            fail(error, "cannot prepare the start of " + name_ + " (" + what + ")");
        }
    }

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;

private:
    // A reference, not a copy: the string passed in must outlive this object, as the Spawn's own
    // name does during start_spawned().
    const std::string& name_;
};

// What a forked child reports back when a step fails: which, and why.
struct Failure {
    // Zero or more is an index into the listed descriptor steps, so 2 means the third one; the
    // negative values below name the other steps.
    int step;
    int error;
};
// The steps other than the listed descriptor steps, which are numbered from 0.
constexpr int kNoFailure = -1;
constexpr int kProcessStep = -2;
constexpr int kFolderStep = -3;
constexpr int kLimitStep = -4;
constexpr int kExecStep = -5;

} // namespace

SpawnError::SpawnError(const std::string& what, int error)
    : Error(ErrorKind::system, what + ": " + errno_text(error)), error_(error) {}

// The descriptor becomes readable when the process ends, so it can be polled along with others.
// Where the system headers do not know the call, an empty one is returned.
UniqueFd exit_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    return UniqueFd();
#endif
}

Spawn::Spawn(std::vector<std::string> argv) : argv_(std::move(argv)) {
    if (argv_.empty()) {
        throw Error::system("empty command");
    }
    name_ = argv_.front();
}

// Changes only what error messages call the program; what runs is still the first word of the
// command.
Spawn& Spawn::named(std::string name) {
    name_ = std::move(name);
    return *this;
}

Spawn& Spawn::search_path() {
    search_path_ = true;
    return *this;
}

Spawn& Spawn::in_folder(std::filesystem::path folder) {
    folder_ = std::move(folder);
    return *this;
}

// Steps run in the order they were added, so a descriptor given after a close_from() that covers
// it is already closed by then.
Spawn& Spawn::give(int fd, int target) {
    steps_.push_back({Kind::give, fd, target, {}, 0, 0});
    return *this;
}

Spawn& Spawn::open(int target, std::filesystem::path file, int flags, mode_t mode) {
    steps_.push_back({Kind::open, -1, target, std::move(file), flags, mode});
    return *this;
}

Spawn& Spawn::close_from(int first) {
    steps_.push_back({Kind::close_from, first, -1, {}, 0, 0});
    return *this;
}

Spawn& Spawn::own_group() {
    own_group_ = true;
    return *this;
}

// Exec resets caught signals by itself but leaves ignored ones ignored and keeps the signal mask.
// The listed signals go back to their default action, and the mask is emptied whatever the list
// holds. A second call replaces the list.
Spawn& Spawn::reset_signals(std::initializer_list<int> to_default) {
    reset_signals_ = true;
    sigemptyset(&to_default_);
    for (const int signal : to_default) {
        sigaddset(&to_default_, signal);
    }
    return *this;
}

// A value of 0 means no limit and is dropped, so it does not force the slower fork path.
Spawn& Spawn::limit(int resource, rlim_t value) {
    if (value > 0) {
        limits_.push_back({resource, value});
    }
    return *this;
}

pid_t Spawn::start() const {
    // The exec calls want mutable strings, hence the copy. It has its final size before any
    // pointer is taken and lives until the start has returned.
    std::vector<std::string> words = argv_;
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // posix_spawn has no attribute for resource limits, so a single one is enough to require the
    // fork.
    return limits_.empty() ? start_spawned(argv.data()) : start_forked(argv.data());
}

pid_t Spawn::start_spawned(char* const* argv) const {
    SpawnSetup setup(name_);
    if (!folder_.empty()) {
        setup.check(posix_spawn_file_actions_addchdir_np(&setup.actions, folder_.c_str()),
                    "working directory");
    }
    for (const Step& step : steps_) {
        switch (step.kind) {
        case Kind::give:
            setup.check(posix_spawn_file_actions_adddup2(&setup.actions, step.fd, step.target),
                        "a descriptor");
            break;
        case Kind::open:
            setup.check(posix_spawn_file_actions_addopen(&setup.actions, step.target,
                                                         step.file.c_str(), step.flags, step.mode),
                        "a file");
            break;
        case Kind::close_from:
            setup.check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, step.fd),
                        "closing descriptors");
            break;
        }
    }
    // posix_spawn ignores an attribute whose flag is not set, so each value set below needs its
    // flag too.
    short flags = 0;
    if (own_group_) {
        // Group 0 stands for the child's own pid: it becomes the leader of a new group.
        setup.check(posix_spawnattr_setpgroup(&setup.attributes, 0), "process group");
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    if (reset_signals_) {
        sigset_t none;
        sigemptyset(&none);
        setup.check(posix_spawnattr_setsigmask(&setup.attributes, &none), "signal mask");
        setup.check(posix_spawnattr_setsigdefault(&setup.attributes, &to_default_),
                    "default signals");
        flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    }
    setup.check(posix_spawnattr_setflags(&setup.attributes, flags), "flags");
    pid_t pid = -1;
    const auto run = search_path_ ? ::posix_spawnp : ::posix_spawn;
    if (const int error = run(&pid, argv[0], &setup.actions, &setup.attributes, argv, environ);
        error != 0) {
        fail(error, "cannot start " + name_);
    }
    return pid;
}

pid_t Spawn::start_forked(char* const* argv) const {
    int ends[2];
    // Close-on-exec makes a successful exec close the child's end, which the parent reads as end
    // of file. That is how it tells a running program from a failed step.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        fail(errno, "cannot start " + name_ + " (a pipe for its report)");
    }
    UniqueFd report_read(ends[0]);
    UniqueFd report_write(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail(errno, "cannot start " + name_);
    }
    if (pid == 0) {
        run_in_child(argv, report_write.get());
    }
    // The parent must drop its own writing end, or the read below would never see end of file once
    // the program runs.
    report_write.reset();
    Failure failure{};
    ssize_t count = 0;
    do {
        count = ::read(report_read.get(), &failure, sizeof failure);
    } while (count < 0 && errno == EINTR);
    if (count != static_cast<ssize_t>(sizeof failure)) {
        // The report's end closed with the exec: the program runs.
        return pid;
    }
    // After a report the child only exits; collecting it here leaves no zombie, since the caller
    // never learns its pid.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (failure.step == kExecStep) {
        fail(failure.error, "cannot start " + name_);
    }
    const std::string step = failure.step >= 0             ? "a descriptor"
                             : failure.step == kFolderStep ? "working directory"
                             : failure.step == kLimitStep  ? "a resource limit"
                                                           : "its process";
    fail(failure.error, "cannot start " + name_ + " (" + step + ")");
}

// In the forked child, before exec: only async-signal-safe calls, on what was
// prepared before the fork.
void Spawn::run_in_child(char* const* argv, int report) const {
    int step = set_up_process();
    if (step == kNoFailure) {
        // Passed by reference: the report may move to another number, and the write at the end
        // must use the new one.
        step = set_up_descriptors(report);
    }
    // Limits come after the descriptor steps, so that a low limit on open files cannot make those
    // fail. Once a step has failed, the rest are skipped and its errno is left alone.
    for (const Limit& limit : limits_) {
        // Soft and hard limit alike, so an unprivileged program cannot raise it again.
        const rlimit value{limit.value, limit.value};
        if (step == kNoFailure && ::setrlimit(limit.resource, &value) != 0) {
            step = kLimitStep;
        }
    }
    if (step == kNoFailure) {
        if (search_path_) {
            ::execvp(argv[0], argv);
        } else {
            ::execv(argv[0], argv);
        }
        // Reached only when exec failed, as it does not return otherwise.
        step = kExecStep;
    }
    const Failure failure{step, errno};
    [[maybe_unused]] const ssize_t sent = ::write(report, &failure, sizeof failure);
    ::_exit(127);
}

int Spawn::set_up_process() const {
    if (own_group_ && ::setpgid(0, 0) != 0) {
        return kProcessStep;
    }
    if (reset_signals_) {
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) {
            if (sigismember(&to_default_, signal) == 1 &&
                ::sigaction(signal, &default_action, nullptr) != 0) {
                return kProcessStep;
            }
        }
        sigset_t none;
        sigemptyset(&none);
        if (::pthread_sigmask(SIG_SETMASK, &none, nullptr) != 0) {
            return kProcessStep;
        }
    }
    if (!folder_.empty() && ::chdir(folder_.c_str()) != 0) {
        return kFolderStep;
    }
    return kNoFailure;
}

int Spawn::set_up_descriptors(int& report) const {
    // The report's descriptor moves above every target, where no step
    // replaces it and closing the others spares it.
    int highest = report;
    for (const Step& step : steps_) {
        highest = std::max(highest, step.target);
    }
    // Takes the lowest free number from highest + 1 up: with targets 0, 1 and 9 and the report at
    // 5, that is 10 or more. The copy is close-on-exec as well, which the end of file in
    // start_forked() depends on.
    if (const int moved = ::fcntl(report, F_DUPFD_CLOEXEC, highest + 1); moved >= 0) {
        report = moved;
    } else {
        return kProcessStep;
    }
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        if (!carry_out(steps_[i], report)) {
            return static_cast<int>(i);
        }
    }
    return kNoFailure;
}

bool Spawn::carry_out(const Step& step, int report) const {
    if (step.kind == Kind::close_from) {
        // Closes everything from step.fd up except the report, in two ranges: from 3 with the
        // report at 10, first 3 to 9, then 11 and up. When step.fd is not below the report, the
        // first range would be empty or reversed and is left out.
        if (step.fd < report) {
            ::close_range(static_cast<unsigned>(step.fd), static_cast<unsigned>(report - 1), 0);
        }
        ::close_range(static_cast<unsigned>(std::max(step.fd, report + 1)), ~0U, 0);
        return true;
    }
    const int fd =
        step.kind == Kind::give ? step.fd : ::open(step.file.c_str(), step.flags, step.mode);
    if (fd < 0) {
        return false;
    }
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the program
    // would lose the descriptor; the flag is cleared by hand.
    if (fd == step.target) {
        // Kept across the exec, as a duplicate onto itself would be.
        const int flags = ::fcntl(fd, F_GETFD);
        return flags >= 0 && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
    }
    // The duplicate never carries close-on-exec, so the target survives the exec. An opened file's
    // first number is then surplus and closed, while a given descriptor stays open, as later steps
    // may use it again.
    const bool given = ::dup2(fd, step.target) >= 0;
    if (step.kind == Kind::open) {
        ::close(fd);
    }
    return given;
}

} // namespace arena
