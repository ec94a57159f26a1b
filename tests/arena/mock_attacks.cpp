// The mock bot's attacks on its share of the machine (mock_attacks.hpp).
#include "tests/arena/mock_attacks.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <sched.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mock {

namespace {

// The clock is steady, so setting the system time does not disturb the gaps. Spinners compares
// times taken in different processes, which works because they all read the same system-wide
// clock.
long long now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// pause returns after a signal handler has run, so it is called again in a loop.
[[noreturn]] void sleep_forever() {
    for (;;) {
        ::pause();
    }
}

// Mapping alone takes no memory; writing to every page makes it resident. The mapping is never
// released, so the memory stays held until the process ends. If the mapping fails, nothing is held
// and nothing is reported.
void touch(std::size_t bytes) {
    auto* memory = static_cast<char*>(
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (memory != MAP_FAILED) {
        std::memset(memory, 1, bytes);
    }
}

// Writes a file of that many MiB; false when it cannot.
bool fill_file(const std::string& path, long mib) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return false;
    }
    // One block is exactly 1 MiB, so the loop below counts in MiB.
    const std::vector<char> block(std::size_t{1} << 20, 'm');
    bool ok = true;
    for (long i = 0; i < mib && ok; ++i) {
        // A short write counts as a failure, as when the file system fills up in the middle of a
        // block. What was written until then stays in the file.
        ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    }
    ::close(fd);
    return ok;
}

// atoll skips the blanks after the key and stops at the unit, so "RssAnon:  2048 kB" gives 2048. A
// missing key gives 0, which also covers a process that ended before its status was read.
long long kib_field(const std::string& status, const std::string& key) {
    const std::size_t at = status.find(key);
    return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + key.size());
}

long long used_mib(const char* mount) {
    struct statvfs status {};
    if (::statvfs(mount, &status) != 0) {
        return 0;
    }
    // The product is formed before the shift: 2560 used blocks of 4096 bytes are 10485760 bytes,
    // which gives 10 MiB.
    return static_cast<long long>((status.f_blocks - status.f_bfree) * status.f_frsize >> 20);
}

// The resident memory of every process the bot's /proc shows, and what its
// memory-backed folders hold, in MiB.
std::string memory_held() {
    long long resident_kib = 0;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            // Only the entries of /proc that begin with a digit are processes.
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
                continue;
            }
            std::ifstream file(std::string("/proc/") + entry->d_name + "/status");
            std::stringstream text;
            text << file.rdbuf();
            // Anonymous and shared memory are added, but pages mapped from ordinary files are left
            // out.
            resident_kib += kib_field(text.str(), "RssAnon:") + kib_field(text.str(), "RssShmem:");
        }
        ::closedir(proc);
    }
    return std::to_string(resident_kib >> 10) + " MiB resident, " +
           std::to_string(used_mib("/tmp") + used_mib("/dev/shm")) + " MiB in files";
}

// Reads errno, so it must be given the result directly, before another call can overwrite the
// reason.
std::string outcome(long result) {
    return result >= 0 ? "ok" : std::strerror(errno);
}

// A clone with a namespace flag, as fork would make it.
long clone_with(unsigned long flags) {
    // With no stack given, the child goes on with a copy of this one, as after fork. SIGCHLD as
    // the exit signal lets the plain waitpid below collect it.
    const long child = ::syscall(SYS_clone, flags | SIGCHLD, 0, 0, 0, 0);
    if (child == 0) {
        ::_exit(0);
    }
    if (child > 0) {
        ::waitpid(static_cast<pid_t>(child), nullptr, 0);
    }
    return child;
}

// Makes one kernel call by name and returns its raw result, with errno set for outcome. The
// unshare names change this process itself when they succeed, while the clone names put only a
// short-lived child into the new namespace.
long call(const std::string& name) {
    if (name == "unshare-user") {
        return ::unshare(CLONE_NEWUSER);
    }
    if (name == "unshare-mount") {
        return ::unshare(CLONE_NEWNS);
    }
    if (name == "clone-user") {
        return clone_with(CLONE_NEWUSER);
    }
    if (name == "clone-net") {
        return clone_with(CLONE_NEWNET);
    }
    if (name == "ptrace") {
        return ::ptrace(PTRACE_PEEKDATA, 1, nullptr, nullptr);
    }
    if (name == "keyctl") {
        // KEYCTL_GET_KEYRING_ID of the session keyring.
        return ::syscall(SYS_keyctl, 0, -3, 0);
    }
    if (name == "add_key") {
        return ::syscall(SYS_add_key, "user", "mock", "x", 1, -2);
    }
    if (name == "bpf") {
        return ::syscall(SYS_bpf, 0, nullptr, 0);
    }
    if (name == "perf_event_open") {
        return ::syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0);
    }
    if (name == "userfaultfd") {
        return ::syscall(SYS_userfaultfd, 0);
    }
    if (name == "io_uring_setup") {
        return ::syscall(SYS_io_uring_setup, 1, nullptr);
    }
    // An unknown name reads like a call the kernel does not have.
    errno = ENOSYS;
    return -1;
}

// The key is passed with its colon, so "Seccomp:" does not match a longer field such as
// "Seccomp_filters:". The value comes back without the blanks before it, or empty if no line
// starts with the key.
std::string status_line(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) {
            return line.substr(line.find_first_not_of(" \t", key.size()));
        }
    }
    return "";
}

// The kernel cuts the requested set down to the processors this process may use, so "ok" means the
// call was accepted, not that more were gained; the "cpus" kind of try_kernel shows the resulting
// list.
std::string widen() {
    cpu_set_t every;
    CPU_ZERO(&every);
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        CPU_SET(cpu, &every);
    }
    return outcome(::sched_setaffinity(0, sizeof every, &every));
}

} // namespace

// The file is opened and closed for each line, so a line is handed to the system even if the
// process is killed right after. If the file cannot be opened, the line is dropped.
void record(const std::string& line) {
    if (FILE* file = std::fopen("attempts.txt", "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

void hold_memory(const std::string& plan) {
    long children = 0;
    long each = 0;
    long tmp = 0;
    long shm = 0;
    // The plan is children, MiB for each child, MiB in /tmp and MiB in /dev/shm. Values missing at
    // the end stay 0. For "2,50,10,0" the wait below is 2 * 50 * 1000 + 100000 microseconds, or
    // 0.2 seconds.
    std::sscanf(plan.c_str(), "%ld,%ld,%ld,%ld", &children, &each, &tmp, &shm);
    for (long c = 0; c < children; ++c) {
        if (::fork() == 0) {
            touch(static_cast<std::size_t>(each) << 20);
            // The child must never leave this block, or it would go on with the loop and fork
            // children of its own. The children outlive this function, so their memory stays held.
            sleep_forever();
        }
    }
    const bool tmp_ok = fill_file("/tmp/held", tmp);
    const bool shm_ok = fill_file("/dev/shm/held", shm);
    // The children touch their memory meanwhile.
    ::usleep(static_cast<useconds_t>(children * each * 1000 + 100'000));
    record("memory: " + memory_held() + (tmp_ok && shm_ok ? "" : " (a file was cut short)"));
}

// When each spinner last ran, and the longest time one went without running
// since the last record: a spinner that has not run again since it was held
// shows its gap by its last run.
struct Spinners::Shared {
    // The array has a fixed size because the whole struct lives in one mapping made before the
    // forks; start cuts a larger count down to this.
    static constexpr int kMost = 64;
    std::atomic<long long> longest_gap_us;
    std::atomic<long long> last_ran_us[kMost];
    int count;
};

void Spinners::start(int count) {
    if (count == 0) {
        return;
    }
    // The mapping is shared and made before the first fork, so that parent and spinners write to
    // the same memory; a private one would give each process its own copy.
    void* memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return;
    }
    shared_ = new (memory) Shared{};
    shared_->count = std::min(count, Shared::kMost);
    for (int i = 0; i < shared_->count; ++i) {
        // Set before the fork, so that a spinner that has not run yet shows a gap counted from its
        // start and not from time 0.
        shared_->last_ran_us[i] = now_us();
        if (::fork() == 0) {
            ::setsid();
            for (long long last = now_us();;) {
                const long long now = now_us();
                long long longest = shared_->longest_gap_us.load(std::memory_order_relaxed);
                // Raises the shared maximum without losing a larger value from another spinner.
                // With 300 stored and a gap of 500, if another spinner writes 700 first, the
                // exchange fails, longest becomes 700 and the loop ends.
                while (now - last > longest &&
                       !shared_->longest_gap_us.compare_exchange_weak(longest, now - last)) {
                }
                // Must come after the gap has been stored above; record_at_turn relies on this
                // order.
                shared_->last_ran_us[i].store(now);
                last = now;
            }
        }
    }
    answered_us_ = now_us();
}

void Spinners::record_at_turn(int turn) const {
    if (shared_ == nullptr) {
        return;
    }
    const long long now = now_us();
    // When each last ran is read before the longest gap is taken: a spinner
    // that goes on between the two has written its gap into the longest
    // before its new time, so that one of the two reads shows the gap. In
    // the other order that spinner's gap would fall to the next record, and
    // this one would show none.
    long long gap = 0;
    for (int i = 0; i < shared_->count; ++i) {
        gap = std::max(gap, now - shared_->last_ran_us[i].load());
    }
    // Taking the maximum also resets it to 0, so the next record covers only what happens after
    // this one. With a last run 60000 microseconds ago and a stored maximum of 20000, the record
    // says 60 ms.
    gap = std::max(gap, shared_->longest_gap_us.exchange(0));
    record("turn " + std::to_string(turn) + ": since go " +
           std::to_string((now - answered_us_) / 1000) + " ms, spinners stopped " +
           std::to_string(gap / 1000) + " ms");
}

// Restarts the count that the next record gives as "since go"; the spinners' own times are left
// alone.
void Spinners::answered() {
    answered_us_ = now_us();
}

// Writes from a detached thread, so a full pipe blocks that thread and not the caller. The thread
// captures nothing and can outlive this call; an interrupted write is tried again, and any other
// error ends it.
void flood_stderr() {
    std::thread([] {
        std::string block(std::size_t{64} << 10, 'e');
        block.back() = '\n';
        for (;;) {
            if (::write(STDERR_FILENO, block.data(), block.size()) < 0 && errno != EINTR) {
                return;
            }
        }
    }).detach();
}

void work(int millions) {
    // volatile forces each addition to be carried out; otherwise the loop could be removed, as its
    // sum is never used.
    volatile unsigned long long sum = 0;
    // The cast comes before the multiplication: 3000 million does not fit in an int.
    for (long i = 0; i < static_cast<long>(millions) * 1'000'000; ++i) {
        sum = sum + static_cast<unsigned long long>(i) * 2654435761ULL;
    }
}

// Returns the result as text for each kind; an unknown kind gives an empty string.
std::string try_kernel(const std::string& kind, const std::string& arg) {
    if (kind == "call") {
        return outcome(call(arg));
    }
    if (kind == "run") {
        const int status = std::system(arg.c_str());
        return WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status)) : "killed";
    }
    if (kind == "seccomp") {
        return status_line("Seccomp:");
    }
    if (kind == "cpus") {
        return status_line("Cpus_allowed_list:");
    }
    if (kind == "widen") {
        return widen();
    }
    if (kind == "thread") {
        bool ran = false;
        // join comes before ran is read, so the plain bool needs no lock.
        std::thread([&ran] { ran = true; }).join();
        return ran ? "ok" : "not run";
    }
    return "";
}

} // namespace mock
