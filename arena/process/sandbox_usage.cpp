// Memory and processor time of a sandbox's processes, read from its /proc.
#include "process/sandbox_usage.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "util/files.hpp"
#include "util/unique_fd.hpp"

namespace arena {

namespace {

// Reads a small /proc file into buffer; the text read, empty when there is
// none (the process has ended).
std::string_view read_small(const char* path, char* buffer, std::size_t size) {
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return {};
    }
    const ssize_t count = ::read(fd.get(), buffer, size - 1);
    return count > 0 ? std::string_view(buffer, static_cast<std::size_t>(count))
                     : std::string_view();
}

// "/proc/PID/NAME", a file of the process's.
std::string proc_file(pid_t pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

// The number after "Key:" in a /proc status text, 0 where it is missing.
std::uint64_t field_kib(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) {
        return 0;
    }
    return std::strtoull(text.data() + at + key.size(), nullptr, 10);
}

// Calls visit with the id of every process of the sandbox but the caller.
template <class Visit> void for_each_process(Visit visit) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    const pid_t self = ::getpid();
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread reads this listing
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // In a sandbox kept for many games, the first process is the
        // sandbox's own, not the bot's.
        if (pid > 0 && *end == '\0' && pid != self && pid != 1) {
            visit(static_cast<pid_t>(pid));
        }
    }
    ::closedir(proc);
}

std::uint64_t used_bytes(const char* mount) {
    struct statvfs status {};
    if (::statvfs(mount, &status) != 0 || status.f_blocks < status.f_bfree) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.f_blocks - status.f_bfree) * status.f_frsize;
}

// The n-th word of text (from 0), words apart by blanks.
std::string_view word_at(std::string_view text, int n) {
    for (;;) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            return {};
        }
        text.remove_prefix(start);
        const std::string_view word = text.substr(0, text.find(' '));
        if (n-- == 0) {
            return word;
        }
        text.remove_prefix(word.size());
    }
}

std::uint64_t number_of(std::string_view word) {
    std::uint64_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// The resident bytes of the System V segments of the sandbox's own IPC
// namespace: the column "rss" of /proc/sysvipc/shm, after its heading.
std::uint64_t shared_segments_bytes() {
    const UniqueFd fd(::open("/proc/sysvipc/shm", O_RDONLY | O_CLOEXEC));
    std::string text;
    char buffer[16384];
    for (ssize_t count = 0; fd.valid() && (count = ::read(fd.get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    std::string_view rest = text;
    rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));
    std::uint64_t total = 0;
    while (!rest.empty()) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        total += number_of(word_at(line, 14));
    }
    return total;
}

// The time a process's collected children had, from /proc/PID/stat: its
// 16th and 17th fields, in clock ticks. The fields after the program's name,
// which may hold blanks and brackets, start with the 3rd.
std::uint64_t collected_children_us(pid_t pid) {
    char buffer[1024];
    std::string_view text = read_small(proc_file(pid, "stat").c_str(), buffer, sizeof buffer);
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string_view::npos) {
        return 0;
    }
    text.remove_prefix(name_end + 1);
    const std::uint64_t ticks = number_of(word_at(text, 16 - 3)) + number_of(word_at(text, 17 - 3));
    static const auto ticks_per_second = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    return ticks * 1'000'000 / ticks_per_second;
}

std::uint64_t process_cpu_us(pid_t pid) {
    clockid_t clock{};
    timespec time{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &time) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000 +
           static_cast<std::uint64_t>(time.tv_nsec) / 1000;
}

} // namespace

std::uint64_t sandbox_memory_bytes(const std::vector<pid_t>& processes) {
    std::uint64_t total = used_bytes("/tmp") + used_bytes("/dev/shm") + shared_segments_bytes();
    for (const pid_t pid : processes) {
        char buffer[4096];
        const std::string_view status =
            read_small(proc_file(pid, "status").c_str(), buffer, sizeof buffer);
        total += (field_kib(status, "RssAnon:") + field_kib(status, "RssShmem:")) * 1024;
    }
    return total;
}

bool catches_a_signal(int status) {
    char buffer[4096];
    const std::string_view text = read_from_start(status, buffer, sizeof buffer);
    // "SigCgt:\t0000000000000002": a bit for each signal, in hexadecimal.
    const std::string_view key = "\nSigCgt:";
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) {
        return true;
    }
    const std::string_view rest = text.substr(at + key.size());
    const std::string_view mask = rest.substr(0, rest.find('\n'));
    return mask.find_first_not_of("0 \t") != std::string_view::npos;
}

std::vector<pid_t> sandbox_processes() {
    std::vector<pid_t> processes;
    for_each_process([&processes](pid_t pid) { processes.push_back(pid); });
    return processes;
}

pid_t last_process_id() {
    // "0.12 0.08 0.05 2/345 6789": the last word is the last id given out in
    // the reader's process namespace.
    // Kept open, as it is read at every hold: read again from its start, the
    // file is made anew.
    static const UniqueFd loadavg(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC));
    char buffer[128];
    const std::string_view text = read_from_start(loadavg.get(), buffer, sizeof buffer);
    const std::size_t last = text.find_last_of(' ');
    if (last == std::string_view::npos) {
        return 0;
    }
    return static_cast<pid_t>(number_of(text.substr(last + 1)));
}

std::uint64_t sandbox_cpu_us(const std::vector<pid_t>& processes, bool with_collected) {
    rusage collected{};
    ::getrusage(RUSAGE_CHILDREN, &collected);
    std::uint64_t total = 0;
    for (const timeval& time : {collected.ru_utime, collected.ru_stime}) {
        total += static_cast<std::uint64_t>(time.tv_sec) * 1'000'000 +
                 static_cast<std::uint64_t>(time.tv_usec);
    }
    for (const pid_t pid : processes) {
        total += process_cpu_us(pid) + (with_collected ? collected_children_us(pid) : 0);
    }
    return total;
}

} // namespace arena
