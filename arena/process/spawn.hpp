#pragma once

// Starting a program: what it runs, which descriptors it gets and how its
// process is set up, in one description. It is carried out with posix_spawn,
// or with fork where the child must set what posix_spawn cannot (a resource
// limit). Every step's result is checked; a failure throws, naming the
// program and the step.

#include <csignal>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

#include "util/error.hpp"
#include "util/unique_fd.hpp"

namespace arena {

// A program that could not be started, with the error number of the step
// that failed.
class SpawnError : public Error {
public:
    SpawnError(const std::string& what, int error);
    int error() const { return error_; }

private:
    int error_;
};

// A descriptor that becomes readable when the process ends, even while a
// child of it still holds its output open; invalid where the system offers
// no such descriptor.
UniqueFd exit_descriptor(pid_t pid);

class Spawn {
public:
    // argv[0] is the program's path, unless search_path() is asked for.
    explicit Spawn(std::vector<std::string> argv);

    // How messages name the program (argv[0] unless given).
    Spawn& named(std::string name);
    // A first word without a slash is looked up in PATH, as a shell does.
    Spawn& search_path();
    // The folder it starts in; empty for the caller's.
    Spawn& in_folder(std::filesystem::path folder);

    // Descriptor fd of the caller is the child's target, whether or not it is
    // close-on-exec. Steps run in the order they are given.
    Spawn& give(int fd, int target);
    // The file is opened as the child's target.
    Spawn& open(int target, std::filesystem::path file, int flags, mode_t mode = 0644);
    // Every descriptor from first on is closed in the child.
    Spawn& close_from(int first);

    // A process group of its own, which it leads.
    Spawn& own_group();
    // No signal blocked, and these signals back to their default action.
    Spawn& reset_signals(std::initializer_list<int> to_default);
    // A limit (soft and hard) on one of its resources; 0 leaves it as it is.
    Spawn& limit(int resource, rlim_t value);

    // Starts it; throws SpawnError naming the program (and the step, where
    // it is known) when it cannot start.
    pid_t start() const;

private:
    enum class Kind { give, open, close_from };
    struct Step {
        Kind kind;
        int fd;
        int target;
        std::filesystem::path file;
        int flags;
        mode_t mode;
    };
    struct Limit {
        int resource;
        rlim_t value;
    };

    pid_t start_spawned(char* const* argv) const;
    pid_t start_forked(char* const* argv) const;
    [[noreturn]] void run_in_child(char* const* argv, int report) const;
    int set_up_process() const;
    int set_up_descriptors(int& report) const;
    bool carry_out(const Step& step, int report) const;

    std::vector<std::string> argv_;
    std::string name_;
    bool search_path_ = false;
    std::filesystem::path folder_;
    std::vector<Step> steps_;
    bool own_group_ = false;
    bool reset_signals_ = false;
    sigset_t to_default_{};
    std::vector<Limit> limits_;
};

} // namespace arena
