#pragma once

// Programs run by tests and benchmarks: started in a folder of their own,
// each standard stream from or to a file, a pipe or the caller's own, and a
// deadline after which they are killed, so that a hang fails a test instead
// of stalling the suite.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "util/unique_fd.hpp"

namespace support {

// One standard stream of a child: the caller's own, a file (read for the
// input; emptied and written for the outputs), or a pipe to the caller.
struct Stream {
    enum class Kind { inherited, file, pipe };
    Kind how = Kind::inherited;
    std::filesystem::path file;

    static Stream inherited() { return {}; }
    static Stream from_file(std::filesystem::path path) { return {Kind::file, std::move(path)}; }
    static Stream piped() { return {Kind::pipe, {}}; }
    static Stream discarded() { return from_file("/dev/null"); }
};

struct ChildOptions {
    std::vector<std::string> argv{};   // argv[0] is the program's path
    std::filesystem::path directory{}; // where it runs; empty: where the caller runs
    Stream input = Stream::inherited();
    Stream output = Stream::inherited();
    Stream errors = Stream::inherited();   // inherited or a file
    std::uint64_t address_space_bytes = 0; // a cap on its address space; 0: none
};

// How a process ended.
struct ExitInfo {
    bool signalled = false;
    int code = 0; // the exit status, or the signal number when signalled
    bool killed_at_deadline = false;
    double user_seconds = 0; // processor time the process spent
    double system_seconds = 0;
};

// Long enough for a sanitizer build on a loaded machine; a hang still ends.
inline constexpr std::chrono::seconds default_deadline{240};

class Child {
public:
    // Starts the program; throws arena::SpawnError when it cannot be started
    // (the program, its folder or the file of one of its streams).
    explicit Child(const ChildOptions& how);
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // A child that is still running is killed and reaped, unless released.
    ~Child();

    pid_t pid() const { return pid_; }
    // The caller's ends of the piped streams; -1 for the others.
    int input_fd() const { return input_.get(); }
    int output_fd() const { return output_.get(); }
    void close_input();

    void kill(int signal);
    // The end, if the process has ended already; does not wait.
    std::optional<ExitInfo> poll();
    // Waits for the end, killing the process at the deadline.
    ExitInfo wait(std::chrono::milliseconds deadline = default_deadline);
    // Lets the process run on when this object goes.
    void release() { released_ = true; }

private:
    std::optional<ExitInfo> reap(bool block);
    // Returns when the process may have ended, at the latest after at_most.
    void wait_for_exit(std::chrono::milliseconds at_most) const;

    pid_t pid_ = -1;
    arena::UniqueFd input_;
    arena::UniqueFd output_;
    arena::UniqueFd exit_fd_;
    bool released_ = false;
    std::optional<ExitInfo> ended_;
};

struct RunResult {
    ExitInfo exit;
    std::string out;
    std::string err;
};

// Runs `argv` in `directory` with `input` as its standard input and waits for
// it to end; its standard output and standard error are returned.
RunResult run(const std::vector<std::string>& argv, const std::filesystem::path& directory,
              const std::string& input, std::chrono::milliseconds deadline = default_deadline);

// The kernel's memory figures of a running process, in KiB; 0 when unknown.
struct MemoryFigures {
    std::int64_t peak_kib = 0;     // VmHWM
    std::int64_t resident_kib = 0; // VmRSS
};
MemoryFigures memory_of(pid_t pid);

// The live processes, other than this one, whose environment holds entry
// ("NAME=VALUE"). A variable set before starting a program marks everything
// it starts, also in namespaces of their own, whose process ids mean nothing
// here; zombies count as ended.
std::vector<pid_t> processes_with_environment(const std::string& entry);

// The former names, for branches written before the rename; they go once
// every branch has moved to the new ones.
using stream = Stream;              // NOLINT(readability-identifier-naming)
using child_options = ChildOptions; // NOLINT(readability-identifier-naming)
using exit_info = ExitInfo;         // NOLINT(readability-identifier-naming)
using child = Child;                // NOLINT(readability-identifier-naming)
using run_result = RunResult;       // NOLINT(readability-identifier-naming)

} // namespace support
