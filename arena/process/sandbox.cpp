// Whether bots are confined, and the command that confines one; see
// sandbox.hpp.

#include "process/sandbox.hpp"

#include "process/bot_user.hpp"
#include "process/child.hpp"
#include "process/sandbox_inside.hpp"
#include "process/sandbox_probe.hpp"
#include "process/sandbox_view.hpp"
#include "util/error.hpp"

namespace arena {

namespace {

// The options every sandbox starts with: namespaces, with the inside step as
// the first process of its process namespace, and the rights bwrap keeps for
// the inside step when it runs as root. Unprivileged, the sandbox's user
// namespace is the last one its processes may make.
std::vector<std::string> namespace_options(bool disable_userns, bool kept) {
    // Without --as-pid-1, bwrap would keep a process of its own as the first one of the namespace.
    // The -try form lets the sandbox start where the kernel has no cgroup namespaces.
    std::vector<std::string> words = {"--die-with-parent", "--new-session",       "--unshare-pid",
                                      "--as-pid-1",        "--unshare-net",       "--unshare-ipc",
                                      "--unshare-uts",     "--unshare-cgroup-try"};
    if (bots_have_users()) {
        // bwrap applies these in order, so ALL is dropped first and only the named rights come
        // back.
        words.insert(words.end(),
                     {"--cap-drop", "ALL", "--cap-add", "CAP_SETUID", "--cap-add", "CAP_SETGID"});
        if (kept) {
            // A kept sandbox's first process ends every process a game left.
            words.insert(words.end(), {"--cap-add", "CAP_KILL"});
        }
    } else {
        // bwrap accepts --disable-userns only together with --unshare-user, so it is added only in
        // this branch.
        words.push_back("--unshare-user");
        if (disable_userns) {
            words.push_back("--disable-userns");
        }
    }
    return words;
}

} // namespace

// The cases are tried in order: the mode, whether bwrap works, a cgroup folder, then the memory
// limit. A limit of 0 means none, so memory_by is then "none" even where each bot has a cgroup.
Confinement choose_confinement(const Settings& settings,
                               const std::optional<std::filesystem::path>& cgroups) {
    // Returning before sandbox_support() is asked means that a missing bwrap cannot matter when
    // confinement is off.
    if (settings.sandbox == SandboxMode::off) {
        return {false, "none", "bots not confined (--no-sandbox)"};
    }
    const SandboxSupport& support = sandbox_support();
    if (!support.bwrap) {
        // Only the required mode makes this an error; otherwise the game goes on unconfined, with
        // the problem told in the description.
        if (settings.sandbox == SandboxMode::required) {
            throw Error::system("--sandbox: bots cannot be confined: " + support.problem);
        }
        return {false, "none", "bots not confined: " + support.problem};
    }
    if (cgroups) {
        const std::string limit =
            settings.bot_memory_mib == 0
                ? "with no memory limit"
                : "each to " + std::to_string(settings.bot_memory_mib) + " MiB of memory in all";
        return {true, settings.bot_memory_mib == 0 ? "none" : "cgroup",
                "bots confined, " + limit + ", each in a cgroup of its own in " +
                    cgroups->string()};
    }
    if (settings.bot_memory_mib == 0) {
        return {true, "none", "bots confined, with no memory limit"};
    }
    // With a limit but no cgroup folder, the arena does the measuring: 512 gives "each to 512 MiB
    // of memory in all, measured by the arena".
    return {true, "arena",
            "bots confined, each to " + std::to_string(settings.bot_memory_mib) +
                " MiB of memory in all, measured by the arena"};
}

std::vector<std::string> sandbox_command(const SandboxSupport& support,
                                         const std::vector<std::string>& view,
                                         const std::filesystem::path& workdir,
                                         const std::vector<std::string>& inside, bool kept) {
    // Every option of bwrap's must come before the "--" added below. What follows it is the
    // command to run, so words of the inside step that begin with a dash are not taken for bwrap's
    // own.
    std::vector<std::string> argv = {support.bwrap.value_or("bwrap").string()};
    const std::vector<std::string> namespaces = namespace_options(support.disable_userns, kept);
    argv.insert(argv.end(), namespaces.begin(), namespaces.end());
    argv.insert(argv.end(), view.begin(), view.end());
    argv.insert(argv.end(), {"--chdir", workdir.string(), "--"});
    argv.insert(argv.end(), inside.begin(), inside.end());
    return argv;
}

// Takes over only the limits, the user, the environment and the cores; the request's folders shape
// the view instead, through bot_view.
InsideStep inside_step_of(const SandboxRequest& request) {
    InsideStep step;
    step.memory_mib = request.memory_mib;
    step.watch_memory = request.watch_memory;
    step.processes = request.processes;
    step.cores = request.cores;
    step.user = request.user;
    step.environment = request.environment;
    step.socket = kSandboxSocket;
    return step;
}

std::vector<std::string> sandboxed_command(const SandboxRequest& request) {
    const SandboxSupport& support = sandbox_support();
    const View view = bot_view(request, support.sized_tmp);
    // kept stays false here, so this sandbox never gets CAP_KILL.
    std::vector<std::string> argv = sandbox_command(support, view.args(), request.bot_folder,
                                                    inside_step(inside_step_of(request)));
    // The bot's words go last, behind those of the inside step, which runs first and is given them
    // as its trailing arguments.
    argv.insert(argv.end(), request.command.begin(), request.command.end());
    return argv;
}

std::vector<std::string> kept_sandbox_command(const std::vector<std::string>& view,
                                              const std::filesystem::path& workdir) {
    // No limits, user or bot command are among these words, as the sandbox outlives a single game.
    // The final true adds CAP_KILL, though only where bots have users of their own.
    return sandbox_command(sandbox_support(), view, workdir,
                           {launcher_program().string(), kLaunchArgument, kResidentArgument}, true);
}

} // namespace arena
