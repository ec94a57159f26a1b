// A confined bot's first process as the arena holds it itself; see
// bot_process.hpp.
#include "process/bot_process.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

namespace arena {

namespace {

// The process's id here, from its descriptor's information.
std::optional<pid_t> pid_of(int process) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(process));
    std::string line;
    while (std::getline(info, line)) {
        if (line.starts_with("Pid:")) {
            const long pid = std::strtol(line.c_str() + 4, nullptr, 10);
            return pid > 0 ? std::optional<pid_t>(static_cast<pid_t>(pid)) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::string_view read_again(int fd, char* buffer, std::size_t size) {
    const ssize_t count = fd < 0 ? -1 : ::pread(fd, buffer, size, 0);
    return {buffer, count > 0 ? static_cast<std::size_t>(count) : 0};
}

// The value of a "Name:\tvalue" line of /proc/PID/status.
std::string_view field(std::string_view status, std::string_view name) {
    const std::size_t at = status.find(name);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t start = status.find_first_not_of(" \t", at + name.size());
    const std::size_t end = status.find('\n', at);
    return start == std::string_view::npos ? std::string_view() : status.substr(start, end - start);
}

bool signal_now(int process, int signal) {
    return ::syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) == 0;
}

} // namespace

std::optional<BotProcess> BotProcess::of(UniqueFd process, ino_t input) {
    const std::optional<pid_t> pid = pid_of(process.get());
    clockid_t clock{};
    if (!pid || ::clock_getcpuclockid(*pid, &clock) != 0) {
        return std::nullopt;
    }
    return BotProcess(std::move(process), *pid, clock, input);
}

BotProcess::BotProcess(UniqueFd process, pid_t pid, clockid_t clock, ino_t input)
    : process_(std::move(process)), clock_(clock),
      input_link_("/proc/" + std::to_string(pid) + "/fd/0"),
      input_pipe_("pipe:[" + std::to_string(input) + "]") {
    const std::string folder = "/proc/" + std::to_string(pid) + "/";
    status_ = UniqueFd(::open((folder + "status").c_str(), O_RDONLY | O_CLOEXEC));
    call_ = UniqueFd(::open((folder + "syscall").c_str(), O_RDONLY | O_CLOEXEC));
}

bool BotProcess::hold() {
    if (waits_for_input()) {
        return true;
    }
    stopped_ = signal_now(process_.get(), SIGSTOP);
    return stopped_;
}

bool BotProcess::resume(bool stopped_elsewhere) {
    if (!stopped_ && !stopped_elsewhere) {
        return true;
    }
    stopped_ = false;
    return signal_now(process_.get(), SIGCONT);
}

std::uint64_t BotProcess::processor_us() const {
    timespec time{};
    if (::clock_gettime(clock_, &time) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000 +
           static_cast<std::uint64_t>(time.tv_nsec) / 1000;
}

bool BotProcess::waits_for_input() const {
    // In read(0, …), asleep: the pipe is empty, and only the arena fills it.
    char buffer[4096];
    if (!read_again(call_.get(), buffer, sizeof buffer).starts_with("0 0x0 ")) {
        return false;
    }
    char link[64] = {};
    const ssize_t length = ::readlink(input_link_.c_str(), link, sizeof link - 1);
    if (length <= 0 || std::string_view(link, static_cast<std::size_t>(length)) != input_pipe_) {
        return false;
    }
    // One thread, and no handler that a signal could run.
    const std::string_view status = read_again(status_.get(), buffer, sizeof buffer);
    return field(status, "State:").starts_with("S") && field(status, "Threads:") == "1" &&
           field(status, "SigCgt:").find_first_not_of('0') == std::string_view::npos &&
           !field(status, "SigCgt:").empty();
}

} // namespace arena
