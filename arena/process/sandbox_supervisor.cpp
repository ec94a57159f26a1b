// The inside step's watch over a bot: a poll loop over the arena's socket
// and the signal descriptor of ended children, with memory checks between.
#include "process/sandbox_supervisor.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <vector>

#include "process/sandbox_channel.hpp"
#include "process/sandbox_usage.hpp"
#include "util/clock.hpp"
#include "util/unique_fd.hpp"

namespace arena {

namespace {

constexpr std::int64_t kShortestCheckUs = 1'000;
constexpr std::int64_t kLongestCheckUs = 20'000;
// How often a bot that the arena holds itself is looked at to see that it is
// still alone.
constexpr std::int64_t kLoneCheckUs = 20'000;
// Listings of the sandbox's processes, when stopping them, before they are
// stopped as one.
constexpr int kStopRounds = 8;

// How many cores this process may run on.
std::uint64_t usable_cores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0) {
        return 1;
    }
    return static_cast<std::uint64_t>(std::max(1, CPU_COUNT(&cores)));
}

class Supervisor {
public:
    explicit Supervisor(const Supervised& bot) : bot_(bot) {
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        signals_ = UniqueFd(::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK));
        // Only ended children are of interest: those stopped and resumed at
        // every turn would wake this step twice a turn for nothing.
        struct sigaction ended_only {};
        ended_only.sa_handler = SIG_DFL;
        ended_only.sa_flags = SA_NOCLDSTOP;
        ::sigaction(SIGCHLD, &ended_only, nullptr);
    }

    int run() {
        while (!status_) {
            pollfd fds[] = {{bot_.socket, POLLIN, 0}, {signals_.get(), POLLIN, 0}};
            if (::poll(fds, 2, wait_ms()) < 0 && errno != EINTR) {
                end_all();
                return 125;
            }
            if ((fds[1].revents & POLLIN) != 0 || !signals_.valid()) {
                collect();
            }
            if (fds[0].revents != 0 && !on_command()) {
                end_all();
                return 128 + SIGKILL;
            }
            if (lone_) {
                watch_lone();
            }
            if (running_ && bot_.memory_limit > 0 && now_us() >= next_check_) {
                check_memory(processes());
            }
        }
        // Whatever the bot left would end with this process; it ends now, so
        // that nothing of it runs on while the status travels.
        end_all();
        // Each hold the arena asked for before the end is reported before
        // it, so that no turn of the bot goes without its processor time.
        on_command();
        InsideReport report;
        report.kind = InsideReport::Kind::ended;
        report.wait_status = *status_;
        send(report);
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
    }

private:
    int wait_ms() const {
        if (!signals_.valid()) {
            // Without a signal descriptor, orphans are collected now and then.
            return 10;
        }
        const bool checking = running_ && bot_.memory_limit > 0 && !over_;
        if (!checking && !lone_) {
            return -1;
        }
        Micros left =
            checking ? std::max(Micros::zero(), next_check_ - now_us()) : Micros(kLongestCheckUs);
        if (lone_) {
            left = std::min(left, Micros(kLoneCheckUs));
        }
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

    // The arena holds the bot itself while it is alone, and tells of no
    // turn, and leaves it be where it waits for its input. Once it catches a
    // signal, whose handler could run meanwhile, the arena is told, and from
    // then on stops it at every "go"; once it is not alone, the arena is
    // told, and from then on also tells of every turn, so that its other
    // processes are held too.
    void watch_lone() {
        if (status_) {
            return;
        }
        InsideReport report;
        if (!alone()) {
            lone_ = false;
            report.kind = InsideReport::Kind::crowded;
            send(report);
        } else if (!told_catching_ && catches_a_signal(bot_status_.get())) {
            told_catching_ = true;
            report.kind = InsideReport::Kind::catching;
            send(report);
        }
    }

    // Collects every ended process; the sandbox's orphans are this one's.
    void collect() {
        signalfd_siginfo info{};
        while (signals_.valid() && ::read(signals_.get(), &info, sizeof info) > 0) {
        }
        int status = 0;
        for (pid_t pid = 0; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
            if (pid == bot_.bot) {
                status_ = status;
            }
        }
    }

    // Carries out every command that waits, in turn; false when the arena
    // is gone.
    bool on_command() {
        for (;;) {
            char commands[64];
            const ssize_t count = ::recv(bot_.socket, commands, sizeof commands, MSG_DONTWAIT);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno == EAGAIN) {
                return true;
            }
            if (count <= 0) {
                return false;
            }
            for (ssize_t i = 0; i < count; ++i) {
                const auto command = static_cast<InsideCommand>(commands[i]);
                if (command == InsideCommand::run || command == InsideCommand::run_others) {
                    run(command == InsideCommand::run);
                } else if (command == InsideCommand::hold ||
                           command == InsideCommand::hold_others) {
                    hold(command == InsideCommand::hold_others);
                }
            }
        }
    }

    // All of the bot's processes, or all but its first, which the arena
    // lets run itself.
    void run(bool all) {
        if (all) {
            InsideReport resumed;
            resumed.kind = InsideReport::Kind::resumed;
            resumed.at_us = now_us().time_since_epoch().count();
            send(resumed);
        }
        for (const pid_t pid : held_) {
            if (all || pid != bot_.bot) {
                ::kill(pid, SIGCONT);
            }
        }
        // Held, its processes took no more memory than was measured at the
        // hold: the next check is due when it was.
        running_ = true;
    }

    // Whether the bot has been the sandbox's only process all along: ids are
    // given out in turn, and the bot's stays taken while it lives, so the
    // last one given out is the bot's only if no other process was made.
    bool alone() const { return !status_ && last_process_id() == bot_.bot; }

    std::vector<pid_t> processes() const {
        return alone() ? std::vector<pid_t>{bot_.bot} : sandbox_processes();
    }

    // Stops every process of the bot. kill(-1) would too, but it walks every
    // process of the machine; the sandbox's own are few. A process that
    // forks while it is being stopped has its fork undone and done again
    // once it runs, so that what the listing shows, looked at again until
    // it shows no more, is all there is. A bot that was alone before it was
    // stopped and is still alone after made no process in between.
    // The bot's first process is left alone where the arena stopped it.
    void stop_all(bool first_stopped) {
        if (alone()) {
            if (!first_stopped) {
                ::kill(bot_.bot, SIGSTOP);
            }
            if (alone()) {
                held_ = first_stopped ? std::vector<pid_t>{} : std::vector<pid_t>{bot_.bot};
                held_alone_ = true;
                return;
            }
        }
        held_alone_ = false;
        held_.clear();
        for (int round = 0; round < kStopRounds; ++round) {
            bool more = false;
            for (const pid_t pid : sandbox_processes()) {
                if (std::find(held_.begin(), held_.end(), pid) == held_.end() &&
                    (pid != bot_.bot || !first_stopped)) {
                    ::kill(pid, SIGSTOP);
                    held_.push_back(pid);
                    more = true;
                }
            }
            if (!more) {
                return;
            }
        }
        // Still more: the processes are stopped as one, and found again.
        ::kill(-1, SIGSTOP);
        held_ = sandbox_processes();
    }

    // The bot's processes are stopped, and measured if a check is due: the
    // checks are spaced so that the bot cannot reach its limit between two.
    void hold(bool first_stopped) {
        stop_all(first_stopped);
        running_ = false;
        std::vector<pid_t> stopped = held_;
        if (first_stopped && !status_ &&
            std::find(stopped.begin(), stopped.end(), bot_.bot) == stopped.end()) {
            stopped.push_back(bot_.bot);
        }
        if (bot_.memory_limit > 0 && now_us() >= next_check_) {
            check_memory(stopped);
            if (over_) {
                return;
            }
        }
        InsideReport report;
        // A bot alone has collected no process, whose time /proc would hold.
        report.cpu_us = sandbox_cpu_us(stopped, !held_alone_);
        report.memory_bytes = last_memory_;
        report.kind = InsideReport::Kind::held;
        send(report);
    }

    void check_memory(const std::vector<pid_t>& processes) {
        const MonoTime start = now_us();
        const std::uint64_t used = sandbox_memory_bytes(processes);
        last_memory_ = used;
        if (used > bot_.memory_limit && !over_) {
            over_memory(used);
            return;
        }
        // A bot of very many processes takes long to measure: the checks
        // then cost it at most a fifth of the time.
        const MonoTime end = now_us();
        next_check_ =
            end + std::max(Micros(memory_check_interval_us(used, bot_.memory_limit, fill_rate_)),
                           4 * (end - start));
    }

    void over_memory(std::uint64_t used) {
        over_ = true;
        end_all();
        InsideReport report;
        report.kind = InsideReport::Kind::over_memory;
        report.memory_bytes = used;
        report.cpu_us = sandbox_cpu_us(sandbox_processes(), true);
        send(report);
    }

    // Every process of the sandbox but this one.
    static void end_all() { ::kill(-1, SIGKILL); }

    void send(const InsideReport& report) const {
        [[maybe_unused]] const ssize_t sent =
            ::send(bot_.socket, &report, sizeof report, MSG_NOSIGNAL);
    }

    Supervised bot_;
    // How fast the bot's processes can fill memory on the cores they may use.
    std::uint64_t fill_rate_ =
        kFillBytesPerCoreSecond * (bot_.cores > 0 ? bot_.cores : usable_cores());
    UniqueFd signals_;
    // The bot's first process's status, read again and again while it is
    // alone.
    UniqueFd bot_status_{
        ::open(("/proc/" + std::to_string(bot_.bot) + "/status").c_str(), O_RDONLY | O_CLOEXEC)};
    // Unheld as far as this step knows; while the arena holds a lone bot
    // itself, always, so that its memory is checked by the clock.
    bool running_ = true;
    bool lone_ = bot_.direct;
    bool told_catching_ = false;
    bool over_ = false;
    MonoTime next_check_ = now_us();
    std::uint64_t last_memory_ = 0;
    // The processes stopped at the last hold, which go on at the next run,
    // and whether the bot was alone then.
    std::vector<pid_t> held_;
    bool held_alone_ = false;
    std::optional<int> status_;
};

} // namespace

std::int64_t memory_check_interval_us(std::uint64_t used, std::uint64_t limit,
                                      std::uint64_t fill_bytes_per_second) {
    const std::uint64_t headroom = limit > used ? limit - used : 0;
    const std::uint64_t bytes_per_us =
        std::max<std::uint64_t>(1, fill_bytes_per_second / 1'000'000);
    const auto us = static_cast<std::int64_t>(
        std::min<std::uint64_t>(headroom / bytes_per_us, kLongestCheckUs));
    return std::clamp(us, kShortestCheckUs, kLongestCheckUs);
}

int supervise(const Supervised& bot) {
    Supervisor supervisor(bot);
    return supervisor.run();
}

} // namespace arena
