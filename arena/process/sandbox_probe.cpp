// The probe of whether bots can be confined here; see sandbox_probe.hpp.

#include "process/sandbox_probe.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "process/bot_user.hpp"
#include "process/child.hpp"
#include "process/program.hpp"
#include "process/sandbox.hpp"
#include "process/sandbox_inside.hpp"
#include "process/sandbox_view.hpp"
#include "process/spawn.hpp"
#include "util/clock.hpp"
#include "util/errno_text.hpp"
#include "util/unique_fd.hpp"

namespace arena {

namespace {

namespace fs = std::filesystem;

// Finds out by trial whether bwrap can confine a process here: a small sandbox is run, and while
// it fails, the optional features its output complains about are dropped one by one. The result is
// worked out once per process and then cached. It can also be passed to another process as a short
// word list, written by sandbox_features() and read by support_of_features(). The receiver must
// install it with assume_sandbox_support() before its first sandbox_support() call, because the
// cached value is never computed again.
constexpr const char* kNoBubblewrap = "bubblewrap (bwrap) is not installed in PATH";

// A status of -1 means that the command never ran; errors then says why. Otherwise errors holds
// its standard output and standard error mixed together.
struct ProbeResult {
    int status = -1;
    std::string errors;
};

// Reads what the probe writes until it closes its end, or kills it when the
// time is over.
void read_answer(int fd, pid_t pid, ProbeResult& result) {
    // One deadline covers the whole answer, so a probe that keeps writing a little at a time
    // cannot extend it.
    const MonoTime until = now_us() + std::chrono::seconds(10);
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        // Clamped at zero because poll() takes a negative timeout as waiting for ever.
        const auto left = std::max(Micros::zero(), until - now_us());
        const int left_ms = static_cast<int>(left / std::chrono::milliseconds(1));
        if (::poll(&ready, 1, left_ms) <= 0) {
            ::kill(pid, SIGKILL);
            result.errors += "(no answer within 10 s)";
            return;
        }
        char buffer[4096];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return;
        }
        result.errors.append(buffer, static_cast<std::size_t>(count));
    }
}

// Runs a command to its end (at most a few seconds) and keeps what it writes.
ProbeResult run_probe(const std::vector<std::string>& argv) {
    ProbeResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.errors = std::string("cannot create a pipe: ") + errno_text(errno);
        return result;
    }
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    Spawn spawn(argv);
    spawn.open(0, "/dev/null", O_RDONLY, 0).give(write_end.get(), 1).give(write_end.get(), 2);
    pid_t pid = -1;
    try {
        pid = spawn.start();
    } catch (const SpawnError& error) {
        result.errors = argv[0] + ": " + errno_text(error.error());
        return result;
    }
    // The parent's own copy must go before reading: while it is open the pipe never reports its
    // end, and even a finished probe would run into the deadline.
    write_end.reset();
    read_answer(read_end.get(), pid, result);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal becomes 128 plus its number, so a probe killed at the deadline (SIGKILL,
    // 9) gives 137 and counts as failed.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// An empty sandbox that shows what every bot's shows and runs the inside
// step's check.
std::vector<std::string> probe_command(const SandboxSupport& support) {
    View view;
    view.system(support.sized_tmp, std::uint64_t{1} << 20);
    view.read_only(launcher_program());
    InsideStep check;
    if (bots_have_users()) {
        check.user = probe_user();
    }
    return sandbox_command(support, view.args(), "/", inside_step(check));
}

std::string first_line(const std::string& text) {
    // Without a newline, find() gives npos and substr() takes the whole text.
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "it ended without a word" : line;
}

// Turns off the feature of a newer bubblewrap that an older one named in its
// complaint; false when it named none that is on.
bool without_named_feature(SandboxSupport& support, const std::string& errors) {
    // Only a feature still on is considered, and one is dropped per call. If the output names
    // both, --size goes first and the next probe decides about the other.
    if (support.sized_tmp && errors.find("--size") != std::string::npos) {
        support.sized_tmp = false;
        return true;
    }
    if (support.disable_userns && errors.find("--disable-userns") != std::string::npos) {
        support.disable_userns = false;
        return true;
    }
    return false;
}

SandboxSupport find_support() {
    SandboxSupport support;
    const std::optional<fs::path> bwrap = find_program("bwrap", "/");
    if (!bwrap) {
        support.problem = kNoBubblewrap;
        return support;
    }
    // An older bubblewrap cannot size a tmpfs or keep user namespaces from
    // the sandbox; it still confines.
    support.bwrap = bwrap;
    support.sized_tmp = true;
    support.disable_userns = !bots_have_users();
    // Each further round has one feature fewer, so with two to drop there are at most three
    // probes.
    for (;;) {
        const ProbeResult probe = run_probe(probe_command(support));
        if (probe.status == 0) {
            return support;
        }
        if (!without_named_feature(support, probe.errors)) {
            support.bwrap.reset();
            support.problem = "a sandbox cannot be started here (" + first_line(probe.errors) + ")";
            return support;
        }
    }
}

std::optional<SandboxSupport>& assumed_support() {
    static std::optional<SandboxSupport> assumed;
    return assumed;
}

} // namespace

const SandboxSupport& sandbox_support() {
    static const SandboxSupport support = assumed_support() ? *assumed_support() : find_support();
    return support;
}

std::string sandbox_features(const SandboxSupport& support) {
    std::string words;
    // Both on gives "size,userns"; neither gives "plain", so the word is never empty.
    for (const auto& [on, word] :
         {std::pair{support.sized_tmp, "size"}, std::pair{support.disable_userns, "userns"}}) {
        if (on) {
            words += (words.empty() ? "" : ",") + std::string(word);
        }
    }
    return words.empty() ? "plain" : words;
}

std::optional<SandboxSupport> support_of_features(const std::string& features) {
    static const char* const kFeatureLists[] = {"size", "userns", "size,userns", "plain"};
    // Only these exact spellings pass, which lets the substring searches below decide each
    // feature; "userns,size" is rejected.
    if (std::find(std::begin(kFeatureLists), std::end(kFeatureLists), features) ==
        std::end(kFeatureLists)) {
        return std::nullopt;
    }
    SandboxSupport support;
    // The path is looked up afresh, as the words do not carry it. A missing bwrap is reported in
    // problem, while nullopt is kept for words that cannot be read.
    support.bwrap = find_program("bwrap", "/");
    if (!support.bwrap) {
        support.problem = kNoBubblewrap;
        return support;
    }
    support.sized_tmp = features.find("size") != std::string::npos;
    support.disable_userns = features.find("userns") != std::string::npos;
    return support;
}

void assume_sandbox_support(const SandboxSupport& support) {
    assumed_support() = support;
}

} // namespace arena
