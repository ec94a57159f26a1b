#pragma once

// Runs programs for the robustness tests: in a directory of their own, with
// their standard input from a file or a pipe, their output kept, and a
// deadline after which they are killed, so that a hang fails a test instead
// of stalling the suite.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace robustness {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class scratch_directory {
public:
    explicit scratch_directory(const std::string& prefix = "vorlith-robustness");
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;
    ~scratch_directory();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// How a process ended.
struct exit_info {
    bool signalled = false;
    int code = 0; // the exit status, or the signal number when signalled
    bool killed_at_deadline = false;
};

struct run_result {
    exit_info exit;
    std::string out;
    std::string err;
};

// Long enough for a sanitizer build on a loaded machine; a hang still ends.
inline constexpr std::chrono::seconds default_deadline{240};

// Runs `argv` in `directory` with `input` as its standard input and waits for
// it to end.
run_result run(const std::vector<std::string>& argv, const std::filesystem::path& directory,
               const std::string& input, std::chrono::seconds deadline = default_deadline);

// A started process whose standard input comes from a file and whose output
// goes to files in its directory ("stdout.txt", "stderr.txt"), or, with
// `piped`, a process that the caller talks to through pipes.
class child {
public:
    struct options {
        std::vector<std::string> argv;
        std::filesystem::path directory;
        std::filesystem::path input_file; // used when not piped
        bool piped = false;
    };

    explicit child(const options& how);
    child(const child&) = delete;
    child& operator=(const child&) = delete;
    // A child that is still running is killed and reaped.
    ~child();

    pid_t pid() const { return pid_; }
    int input_fd() const { return input_; }
    int output_fd() const { return output_; }
    void close_input();

    void kill(int signal);
    // Waits for the end, killing the process at the deadline.
    exit_info wait(std::chrono::seconds deadline = default_deadline);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::optional<exit_info> ended_;
};

} // namespace robustness
