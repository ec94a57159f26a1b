// A bot run as a child process and talked to over pipes; see bot_process.hpp.

#include "bench/bot_process.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno when called, so call it straight after the failure, before another call can
// overwrite the value.
std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// The newline before "go" must match too, so "cargo\n" does not end an answer; a bare "go\n" has
// no line before it and is tested apart.
bool ends_with_go_line(const std::string& text) {
    return text == "go\n" || (text.size() >= 4 && text.compare(text.size() - 4, 4, "\ngo\n") == 0);
}

} // namespace

BotProcess::BotProcess(const std::vector<std::string>& argv, const std::string& work_dir)
    : child_({.argv = argv,
              .directory = work_dir,
              .input = support::Stream::piped(),
              .output = support::Stream::piped()}) {
    // The block is written as far as the pipe takes it while the answer is
    // read, so that neither side waits for the other.
    const int flags = fcntl(child_.input_fd(), F_GETFL);
    if (flags < 0 || fcntl(child_.input_fd(), F_SETFL, flags | O_NONBLOCK) < 0) {
        throw system_error("fcntl");
    }
}

// One loop both writes and reads. The deadline is fixed at the start, so partial output from the
// bot does not extend it.
ExchangeResult BotProcess::exchange(std::string_view block, std::chrono::seconds patience) {
    ExchangeResult result;
    std::size_t sent = 0;
    char buffer[65536];
    const auto start = Clock::now();
    const auto deadline = start + patience;
    while (!ends_with_go_line(result.answer)) {
        pollfd fds[2] = {{child_.output_fd(), POLLIN, 0}, {child_.input_fd(), POLLOUT, 0}};
        // Once the block is sent, the input pipe is left out: it would poll as writable at once
        // and turn the wait into a busy loop.
        const nfds_t count = sent < block.size() ? 2 : 1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Also keeps a negative timeout from poll, which would wait without limit.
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
            const ssize_t n = write(child_.input_fd(), block.data() + sent, block.size() - sent);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                throw system_error("writing to the bot");
            }
            // A short write only moves the offset: if 65,536 bytes of 200,000 are taken, the next
            // write offers the other 134,464. EAGAIN and EINTR add nothing and are retried.
            sent += n > 0 ? static_cast<std::size_t>(n) : 0U;
        }
        // A hangup is read as well, so bytes still in the pipe are taken before read reports the
        // end with 0.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = read(child_.output_fd(), buffer, sizeof buffer);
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
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return result;
}

std::int64_t BotProcess::peak_memory_kib() const {
    return support::memory_of(child_.pid()).peak_kib;
}

// Looks for the exit and drains output in turn; the output is discarded.
int BotProcess::finish(std::chrono::seconds patience) {
    child_.close_input();
    // Drain whatever the bot still writes, so that it cannot block on a full
    // pipe while it ends.
    const auto deadline = Clock::now() + patience;
    char buffer[4096];
    while (Clock::now() < deadline) {
        if (const std::optional<support::ExitInfo> exit = child_.poll()) {
            user_seconds_ = exit->user_seconds;
            system_seconds_ = exit->system_seconds;
            // Signal 9 gives 137, while a plain exit status 3 stays 3.
            return exit->signalled ? 128 + exit->code : exit->code;
        }
        pollfd fd{child_.output_fd(), POLLIN, 0};
        // The 10 ms limit brings the loop back to the exit check when the bot is quiet. After end
        // of file poll returns at once, so the sleep prevents spinning until the process has
        // ended.
        if (poll(&fd, 1, 10) > 0 && read(child_.output_fd(), buffer, sizeof buffer) <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    throw std::runtime_error("the bot did not end within " + std::to_string(patience.count()) +
                             " s of the end of its input");
}

} // namespace bench
