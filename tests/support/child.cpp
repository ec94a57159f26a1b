// Child processes of the tests and benchmarks; see child.hpp.

#include "tests/support/child.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/spawn.hpp"
#include "tests/support/files.hpp"
#include "tests/support/scratch_directory.hpp"

namespace support {

namespace {

// Launches a program with chosen standard streams, follows it through a cached exit record, and
// kills it when a deadline passes or its owner goes. The constructor makes any pipes, starts the
// process and asks for a descriptor that tells of its exit. Waiting alternates between a
// non-blocking reap and a bounded sleep, and every ending is collected in reap, which stores it in
// ended_; from then on the process id is neither signalled nor waited for again. The free
// functions at the end run a program to completion over files, or read facts about processes from
// /proc.
[[noreturn]] void fail_system(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A pipe's two ends, close-on-exec: the child's end is given to it as one of
// its standard streams, which stay open across the exec.
std::pair<arena::UniqueFd, arena::UniqueFd> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        fail_system("cannot make a pipe");
    }
    // The read end comes first, the write end second; callers rely on this order when they tie the
    // pair.
    return {arena::UniqueFd(ends[0]), arena::UniqueFd(ends[1])};
}

// For example, 1 s and 250000 µs give 1.25.
double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The status is packed as wait4 leaves it: an exit code can be taken from it only when no signal
// ended the process.
ExitInfo decode(int status, const rusage& usage) {
    ExitInfo info;
    if (WIFSIGNALED(status)) {
        info.signalled = true;
        info.code = WTERMSIG(status);
    } else {
        info.code = WEXITSTATUS(status);
    }
    info.user_seconds = seconds_of(usage.ru_utime);
    info.system_seconds = seconds_of(usage.ru_stime);
    return info;
}

} // namespace

Child::Child(const ChildOptions& how) {
    if (how.errors.how == Stream::Kind::pipe) {
        throw std::invalid_argument("standard error cannot be piped");
    }
    arena::Spawn spawn(how.argv);
    if (!how.directory.empty()) {
        spawn.in_folder(how.directory);
    }
    // The child's ends of its pipes stay open until it has started.
    arena::UniqueFd child_input;
    // Both locals close when the constructor returns. If the caller kept a copy of the write end,
    // reading output_ would never reach the end of the stream after the child exits.
    arena::UniqueFd child_output;
    if (how.input.how == Stream::Kind::pipe) {
        std::tie(child_input, input_) = make_pipe();
        spawn.give(child_input.get(), 0);
    } else if (how.input.how == Stream::Kind::file) {
        spawn.open(0, how.input.file, O_RDONLY);
    }
    if (how.output.how == Stream::Kind::pipe) {
        // The direction is the reverse of the input's: the caller keeps the read end and the child
        // gets the write end.
        std::tie(output_, child_output) = make_pipe();
        spawn.give(child_output.get(), 1);
    } else if (how.output.how == Stream::Kind::file) {
        spawn.open(1, how.output.file, O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (how.errors.how == Stream::Kind::file) {
        spawn.open(2, how.errors.file, O_WRONLY | O_CREAT | O_TRUNC);
    }
    spawn.limit(RLIMIT_AS, static_cast<rlim_t>(how.address_space_bytes));
    pid_ = spawn.start();
    exit_fd_ = arena::exit_descriptor(pid_);
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), input_(std::move(other.input_)),
      output_(std::move(other.output_)), exit_fd_(std::move(other.exit_fd_)),
      released_(other.released_), ended_(std::exchange(other.ended_, std::nullopt)) {}

// The pipe ends are closed even for a released child. For the others the blocking reap follows
// SIGKILL, so that no zombie is left.
Child::~Child() {
    close_input();
    output_.reset();
    if (pid_ > 0 && !ended_ && !released_) {
        kill(SIGKILL);
        reap(true);
    }
}

void Child::close_input() {
    input_.reset();
}

void Child::kill(int signal) {
    // Once the process has been reaped, the kernel may give its id to another one, so no signal is
    // sent after that.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, signal);
    }
}

// A child can be reaped only once, so the first result is kept and handed out on every later call.
std::optional<ExitInfo> Child::reap(bool block) {
    if (ended_) {
        return ended_;
    }
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t done = ::wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
        if (done == pid_) {
            ended_ = decode(status, usage);
            return ended_;
        }
        // Zero comes only with WNOHANG, while the child still runs. A wait interrupted by a signal
        // is tried again; any other failure throws.
        if (done == 0) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            fail_system("cannot wait for a child");
        }
    }
}

std::optional<ExitInfo> Child::poll() {
    return reap(false);
}

ExitInfo Child::wait(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!reap(false)) {
        // Rounded up, so that 0.4 ms left still counts as 1 ms and the kill never comes before the
        // deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(SIGKILL);
            ExitInfo info = *reap(true);
            info.killed_at_deadline = true;
            // Stored again with the flag, so that later calls of poll and wait report the deadline
            // too.
            ended_ = info;
            return info;
        }
        // The cap keeps the count within the int that ::poll takes. With 90 s left, the loop
        // sleeps at most 60 s, looks again, then sleeps for the rest.
        wait_for_exit(std::min(left, std::chrono::milliseconds(60'000)));
    }
    return *ended_;
}

void Child::wait_for_exit(std::chrono::milliseconds at_most) const {
    if (!exit_fd_.valid()) {
        // Without a descriptor for the exit, the process is looked at again.
        std::this_thread::sleep_for(std::min(at_most, std::chrono::milliseconds(2)));
        return;
    }
    // The result is not needed: after a timeout or an interruption, the loop in wait reaps and
    // measures the time left again.
    pollfd exit{exit_fd_.get(), POLLIN, 0};
    ::poll(&exit, 1, static_cast<int>(at_most.count()));
}

RunResult run(const std::vector<std::string>& argv, const std::filesystem::path& directory,
              const std::string& input, std::chrono::milliseconds deadline) {
    // The streams live in a folder of their own, so that they never mix
    // with the files the program writes where it runs.
    const ScratchDirectory streams("vorlith-streams");
    write_file(streams / "stdin", input);
    RunResult result;
    {
        // With files instead of pipes, the child cannot block on a full pipe while the caller only
        // waits for its exit.
        Child process({.argv = argv,
                       .directory = directory,
                       .input = Stream::from_file(streams / "stdin"),
                       .output = Stream::from_file(streams / "stdout"),
                       .errors = Stream::from_file(streams / "stderr")});
        result.exit = process.wait(deadline);
    }
    result.out = read_file(streams / "stdout");
    result.err = read_file(streams / "stderr");
    return result;
}

MemoryFigures memory_of(pid_t pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const auto field = [&status](const std::string& name) -> std::int64_t {
        const std::size_t at = status.find(name);
        // atoll skips the blanks after the colon and stops at the unit, so "VmRSS:   2048 kB"
        // gives 2048.
        return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + name.size());
    };
    return {field("VmHWM:"), field("VmRSS:")};
}

std::vector<pid_t> processes_with_environment(const std::string& entry) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        // Process folders have names of digits only: "1234" is looked at, "self" is skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::atoll(name.c_str()));
        const std::string stat = read_file(process.path() / "stat");
        // The state follows the name in parentheses, as in "1234 (bot) Z 1". An empty stat means
        // that the process could not be read, for instance because it has just gone.
        if (pid == ::getpid() || stat.empty() || stat.find(") Z ") != std::string::npos) {
            continue;
        }
        const std::string environment = read_file(process.path() / "environ");
        for (std::size_t at = 0; at < environment.size();) {
            // Entries end with a NUL; the minimum covers a last one without it. In "A=1\0B=2\0"
            // the entries begin at 0 and 4, and each is compared whole, so "B=2" does not match
            // "B=20".
            const std::size_t end = std::min(environment.find('\0', at), environment.size());
            if (environment.compare(at, end - at, entry) == 0) {
                found.push_back(pid);
                break;
            }
            at = end + 1;
        }
    }
    return found;
}

} // namespace support
