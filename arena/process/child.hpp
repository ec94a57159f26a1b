#pragma once

// Child processes of the arena: each started through the launcher, which
// guards its process group and ends it should the arena die, with pipes to
// its three streams; and what the arena does on an interrupt.

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "process/cpu_cores.hpp"
#include "process/sandbox_control.hpp"
#include "util/clock.hpp"
#include "util/unique_fd.hpp"

namespace arena {

class Spawn;

// How long a child stopped with a gentler signal than SIGKILL has to end.
inline constexpr Micros kGentleStopGrace = std::chrono::seconds(5);

// The descriptor on which a command run through the sandbox finds its socket.
inline constexpr int kSandboxSocket = 3;
// The first of SpawnOptions::extra_descriptors in the child.
inline constexpr int kFirstExtraDescriptor = kSandboxSocket + 1;

struct SpawnOptions {
    std::vector<std::string> argv;
    std::filesystem::path workdir;
    // The signal the child gets when the arena dies, and that ends its group.
    int stop_signal = SIGKILL;
    // Where the child's standard output and error go when not to pipes.
    std::optional<std::filesystem::path> output_file;
    // The cores the launched command and everything it starts keep to; empty
    // for any. The launcher itself runs on any.
    CoreList cores;
    // The cgroup.procs file of the cgroup the launched command joins
    // (bot_cgroup.hpp); empty for the arena's own.
    std::filesystem::path cgroup_procs;
    // The command runs in a sandbox (see sandbox.hpp): kSandboxSocket is a
    // socket on which its inside step receives the bot's pipes, is told when
    // the bot may run, and reports what the bot used and its wait status,
    // which the sandbox would otherwise report as an exit status even for a
    // signal.
    bool through_sandbox = false;
    // Descriptors the command inherits, from kFirstExtraDescriptor on.
    std::vector<int> extra_descriptors;
};

// How a process ended, in the terms of wait(2).
struct ExitInfo {
    bool signalled = false;
    int code = 0;
    std::string describe() const;
};

// A child process in a process group of its own, with non-blocking pipes to its
// standard input, output and error. Destroying it ends the whole group, so no
// process of it outlives the arena's interest in it.
class ChildProcess {
public:
    // Starts argv[0] (searched in PATH) in workdir; throws Error (a system one).
    static ChildProcess spawn(const SpawnOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    int stdin_fd() const { return in_.get(); }
    int stdout_fd() const { return out_.get(); }
    int stderr_fd() const { return err_.get(); }
    // Becomes readable when the process exits, even while a child of it still
    // holds its output open; -1 once the exit is known, or where the system
    // offers no such descriptor.
    int exit_fd() const { return exit_fd_.get(); }
    void close_stdin() { in_.reset(); }
    void close_stdout() { out_.reset(); }
    void close_stderr() { err_.reset(); }
    // The socket to the inside step of a confined child (not valid for
    // another).
    SandboxControl& control() { return control_; }
    const SandboxControl& control() const { return control_; }

    // The exit of the group leader if it has ended, without waiting (to wait,
    // poll exit_fd); the process stays unreaped so that its group id cannot
    // be reused. A status the child reported is preferred to the leader's own,
    // and is its exit as soon as it is reported.
    std::optional<ExitInfo> peek_exit();
    // Whether peek_exit() has found the exit.
    bool exit_known() const { return exit_.has_value(); }
    // Closes the pipes and sends the stop signal to the whole group without
    // waiting for anything; the leader is reaped later.
    void stop();
    // Ends the whole group with its stop signal and reaps the leader. A
    // gentler stop signal than SIGKILL has kGentleStopGrace to end the
    // leader; then, and before the leader is reaped, whatever is left of the
    // group is killed.
    void kill_group();
    bool finished() const { return pid_ < 0; }

private:
    struct ChildEnds;

    ChildProcess() = default;
    ChildEnds open_streams(const SpawnOptions& options);
    void give_streams(ChildEnds& ends, Spawn& spawn, const std::vector<int>& extra) const;
    void started(pid_t pid);
    // Waits up to wait for the leader to end, leaving it unreaped.
    bool wait_for_exit(Micros wait);

    pid_t pid_ = -1;
    int stop_signal_ = SIGKILL;
    std::optional<ExitInfo> exit_;
    UniqueFd in_;
    UniqueFd out_;
    UniqueFd err_;
    UniqueFd exit_fd_;
    SandboxControl control_;
};

// The executable that starts bots, which must run run_launcher for the
// "__launch" argument: the arena itself unless a test names another.
void set_launcher(std::filesystem::path path);

// The launcher as a path that names it from any process, also inside a
// sandbox (never /proc/self/exe).
std::filesystem::path launcher_program();

// Handles "__launch PARENT SIGNAL CORES CGROUP -- ARGV…" (CORES "-" for any,
// CGROUP a cgroup.procs file or "-"): starts the bot in its cgroup and on
// its cores, and stays beside it as the guardian of its process group, which
// ends the whole group when the arena dies. Returns the bot's exit status,
// or ends by its signal.
// "__launch inside …" is the step that starts a bot inside its sandbox
// (run_inside, process/sandbox_inside.hpp).
int run_launcher(int argc, char** argv);
inline constexpr const char* kLaunchArgument = "__launch";

// Ends every running child group when the arena is interrupted or terminated,
// then lets the signal take its usual course. Also ignores SIGPIPE.
void install_interrupt_handlers();

// What the arena writes to standard error when it is interrupted, once its
// children are ended: what the user can do next (up to 1 KiB; empty for
// nothing). Set before the work it speaks of starts.
void set_interrupt_note(std::string_view note);

} // namespace arena
