#include "tests/support/child.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/files.hpp"
#include "tests/support/scratch_directory.hpp"

namespace support {

namespace {

[[noreturn]] void fail_system(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The paths and flags of the child's streams, prepared before the fork so
// that the child only makes async-signal-safe calls.
struct prepared_stream {
    int target;
    stream::kind how;
    std::string path;
    int flags;
    int pipe_end; // the child's end of its pipe
};

// In the forked child, before exec.
void attach(const prepared_stream& s) {
    if (s.how == stream::kind::inherited) {
        return;
    }
    const int fd = s.how == stream::kind::pipe ? s.pipe_end : ::open(s.path.c_str(), s.flags, 0644);
    if (fd < 0 || ::dup2(fd, s.target) < 0) {
        ::_exit(126);
    }
    if (fd != s.target && s.how == stream::kind::file) {
        ::close(fd);
    }
}

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

exit_info decode(int status, const rusage& usage) {
    exit_info info;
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

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

child::child(const child_options& how) {
    if (how.errors.how == stream::kind::pipe) {
        throw std::invalid_argument("standard error cannot be piped");
    }
    std::vector<std::string> words = how.argv;
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const std::string directory = how.directory.string();

    // Pipes are made close-on-exec: the child's ends are duplicated onto its
    // standard streams, which stay open across the exec.
    int pipes[2][2] = {{-1, -1}, {-1, -1}};
    const auto make_pipe = [&](int(&ends)[2]) {
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            fail_system("cannot make a pipe");
        }
    };
    if (how.input.how == stream::kind::pipe) {
        make_pipe(pipes[0]);
    }
    if (how.output.how == stream::kind::pipe) {
        make_pipe(pipes[1]);
    }
    const prepared_stream streams[] = {
        {0, how.input.how, how.input.file.string(), O_RDONLY, pipes[0][0]},
        {1, how.output.how, how.output.file.string(), O_WRONLY | O_CREAT | O_TRUNC, pipes[1][1]},
        {2, how.errors.how, how.errors.file.string(), O_WRONLY | O_CREAT | O_TRUNC, -1},
    };
    const rlim_t cap = static_cast<rlim_t>(how.address_space_bytes);

    pid_ = ::fork();
    if (pid_ < 0) {
        fail_system("cannot fork");
    }
    if (pid_ == 0) {
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        for (const prepared_stream& s : streams) {
            attach(s);
        }
        if (cap > 0) {
            const rlimit limit{cap, cap};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(126);
            }
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    close_fd(pipes[0][0]);
    close_fd(pipes[1][1]);
    input_ = pipes[0][1];
    output_ = pipes[1][0];
}

child::child(child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)), released_(other.released_),
      ended_(std::exchange(other.ended_, std::nullopt)) {}

child::~child() {
    close_input();
    close_fd(output_);
    if (pid_ > 0 && !ended_ && !released_) {
        kill(SIGKILL);
        reap(true);
    }
}

void child::close_input() {
    close_fd(input_);
}

void child::kill(int signal) {
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, signal);
    }
}

std::optional<exit_info> child::reap(bool block) {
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
        if (done == 0) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            fail_system("cannot wait for a child");
        }
    }
}

std::optional<exit_info> child::poll() {
    return reap(false);
}

exit_info child::wait(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= until) {
            kill(SIGKILL);
            exit_info info = *reap(true);
            info.killed_at_deadline = true;
            ended_ = info;
            return info;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return *ended_;
}

run_result run(const std::vector<std::string>& argv, const std::filesystem::path& directory,
               const std::string& input, std::chrono::milliseconds deadline) {
    // The streams live in a folder of their own, so that they never mix
    // with the files the program writes where it runs.
    const scratch_directory streams("vorlith-streams");
    write_file(streams / "stdin", input);
    run_result result;
    {
        child process({.argv = argv,
                       .directory = directory,
                       .input = stream::from_file(streams / "stdin"),
                       .output = stream::from_file(streams / "stdout"),
                       .errors = stream::from_file(streams / "stderr")});
        result.exit = process.wait(deadline);
    }
    result.out = read_file(streams / "stdout");
    result.err = read_file(streams / "stderr");
    return result;
}

memory_figures memory_of(pid_t pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const auto field = [&status](const std::string& name) -> std::int64_t {
        const std::size_t at = status.find(name);
        return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + name.size());
    };
    return {field("VmHWM:"), field("VmRSS:")};
}

std::vector<pid_t> processes_with_environment(const std::string& entry) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::atoll(name.c_str()));
        const std::string stat = read_file(process.path() / "stat");
        if (pid == ::getpid() || stat.empty() || stat.find(") Z ") != std::string::npos) {
            continue;
        }
        const std::string environment = read_file(process.path() / "environ");
        for (std::size_t at = 0; at < environment.size();) {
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
