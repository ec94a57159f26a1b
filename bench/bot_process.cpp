#include "bench/bot_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

using clock_type = std::chrono::steady_clock;

std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

bool ends_with_go_line(const std::string& text) {
    return text == "go\n" || (text.size() >= 4 && text.compare(text.size() - 4, 4, "\ngo\n") == 0);
}

int exit_status(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

} // namespace

bot_process::bot_process(const std::vector<std::string>& argv, const std::string& work_dir) {
    int in_pipe[2];
    int out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0) {
        throw system_error("pipe");
    }
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        throw system_error("pipe");
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        throw system_error("fork");
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (dup2(in_pipe[0], STDIN_FILENO) < 0 || dup2(out_pipe[1], STDOUT_FILENO) < 0 ||
            chdir(work_dir.c_str()) != 0) {
            _exit(126);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    to_child_ = in_pipe[1];
    from_child_ = out_pipe[0];
    fcntl(to_child_, F_SETFL, fcntl(to_child_, F_GETFL) | O_NONBLOCK);
}

bot_process::~bot_process() {
    stop();
}

void bot_process::stop() {
    if (to_child_ >= 0) {
        close(to_child_);
        to_child_ = -1;
    }
    if (from_child_ >= 0) {
        close(from_child_);
        from_child_ = -1;
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

exchange_result bot_process::exchange(std::string_view block, std::chrono::seconds patience) {
    exchange_result result;
    std::size_t sent = 0;
    char buffer[65536];
    const auto start = clock_type::now();
    const auto deadline = start + patience;
    while (!ends_with_go_line(result.answer)) {
        pollfd fds[2] = {{from_child_, POLLIN, 0}, {to_child_, POLLOUT, 0}};
        const nfds_t count = sent < block.size() ? 2 : 1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left.count() <= 0) {
            throw std::runtime_error("the bot gave no \"go\" within " +
                                     std::to_string(patience.count()) + " s");
        }
        const int ready = poll(fds, count, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw system_error("poll");
        }
        if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n = write(to_child_, block.data() + sent, block.size() - sent);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                throw system_error("writing to the bot");
            }
            sent += n > 0 ? static_cast<std::size_t>(n) : 0U;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = read(from_child_, buffer, sizeof buffer);
            if (n == 0) {
                throw std::runtime_error("the bot closed its output");
            }
            if (n < 0 && errno != EINTR) {
                throw system_error("reading from the bot");
            }
            result.answer.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0U);
        }
    }
    result.nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - start).count();
    return result;
}

std::int64_t bot_process::peak_memory_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            std::int64_t kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

int bot_process::finish(std::chrono::seconds patience) {
    close(to_child_);
    to_child_ = -1;
    // Drain whatever the bot still writes, so that it cannot block on a full
    // pipe while it ends.
    const auto deadline = clock_type::now() + patience;
    char buffer[4096];
    while (clock_type::now() < deadline) {
        int status = 0;
        rusage usage{};
        const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
        if (done == pid_) {
            pid_ = -1;
            user_seconds_ = static_cast<double>(usage.ru_utime.tv_sec) +
                            static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
            system_seconds_ = static_cast<double>(usage.ru_stime.tv_sec) +
                              static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
            return exit_status(status);
        }
        pollfd fd{from_child_, POLLIN, 0};
        if (poll(&fd, 1, 10) > 0 && read(from_child_, buffer, sizeof buffer) <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    stop();
    throw std::runtime_error("the bot did not end within " + std::to_string(patience.count()) +
                             " s of the end of its input");
}

} // namespace bench
