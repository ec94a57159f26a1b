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

#include "util/files.hpp"

namespace arena {

namespace {

// The process's id here, from its descriptor's information.
std::optional<pid_t> pid_of(int process) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(process));
    std::string line;
    while (std::getline(info, line)) {
        if (line.starts_with("Pid:")) {
            // Skips the tab after the label. The kernel shows -1 once the process is reaped and 0
            // when it has no id in this namespace, so only a positive number counts.
            const long pid = std::strtol(line.c_str() + 4, nullptr, 10);
            return pid > 0 ? std::optional<pid_t>(static_cast<pid_t>(pid)) : std::nullopt;
        }
    }
    return std::nullopt;
}

// The signal goes through the process descriptor, not an id, so it cannot reach a later process
// that was given the same id.
bool signal_now(int process, int signal) {
    return ::syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) == 0;
}

} // namespace

std::string pipe_identity(int fd) {
    char buffer[256];
    const UniqueFd info(
        ::open(("/proc/self/fdinfo/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC));
    const std::string_view shown = read_from_start(info.get(), buffer, sizeof buffer);
    const std::size_t mount = shown.find("\nmnt_id:");
    const std::size_t inode = shown.find("\nino:");
    // The inode's line must come directly after the mount's, since both are cut out below as one
    // piece.
    if (mount == std::string_view::npos || inode != shown.find('\n', mount + 1)) {
        return {};
    }
    const std::size_t end = shown.find('\n', inode + 1);
    // The newlines at both ends stay in, so a search for inode 12 cannot match 123. The position
    // and flags shown earlier are left out, as the flags differ between a pipe's two ends.
    return end == std::string_view::npos ? std::string()
                                         : std::string(shown.substr(mount, end + 1 - mount));
}

std::optional<BotProcess> BotProcess::of(UniqueFd process, const std::string& input) {
    const std::optional<pid_t> pid = pid_of(process.get());
    clockid_t clock{};
    if (!pid || ::clock_getcpuclockid(*pid, &clock) != 0) {
        return std::nullopt;
    }
    return BotProcess(std::move(process), *pid, clock, input);
}

BotProcess::BotProcess(UniqueFd process, pid_t pid, clockid_t clock, const std::string& input)
    : process_(std::move(process)), clock_(clock), input_pipe_(input) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/";
    const auto open_file = [&](const char* name) {
        return UniqueFd(::open((folder + name).c_str(), O_RDONLY | O_CLOEXEC));
    };
    call_ = open_file("syscall");
    input_info_ = open_file("fdinfo/0");
}

bool BotProcess::hold(bool may_wait) {
    // Here stopped_ stays false, so the next resume() sends no signal.
    if (may_wait && waits_for_input()) {
        return true;
    }
    stopped_ = signal_now(process_.get(), SIGSTOP);
    return stopped_;
}

bool BotProcess::resume() {
    if (!stopped_) {
        return true;
    }
    // Cleared before the signal is sent, so a failed SIGCONT is reported once and not tried again.
    stopped_ = false;
    return signal_now(process_.get(), SIGCONT);
}

std::uint64_t BotProcess::processor_us() const {
    timespec time{};
    if (::clock_gettime(clock_, &time) != 0) {
        // A failed reading looks the same as no time used.
        return 0;
    }
    // Part microseconds are dropped: 2 s and 345678901 ns give 2345678.
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000 +
           static_cast<std::uint64_t>(time.tv_nsec) / 1000;
}

bool BotProcess::waits_for_input() const {
    // In read(0, …), asleep: the pipe is empty, and only the arena fills it;
    // its descriptor 0 is still that pipe.
    char buffer[512];
    // System call 0 is read on x86-64, and its first argument 0x0 is the descriptor. A process on
    // a processor shows "running" instead.
    if (!read_from_start(call_.get(), buffer, sizeof buffer).starts_with("0 0x0 ")) {
        return false;
    }
    // An empty identity would be found in any text, so it is ruled out first and the bot gets
    // stopped instead.
    return !input_pipe_.empty() &&
           read_from_start(input_info_.get(), buffer, sizeof buffer).find(input_pipe_) !=
               std::string_view::npos;
}

} // namespace arena
