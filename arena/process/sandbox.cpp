#include "process/sandbox.hpp"

#include "process/bot_user.hpp"
#include "process/child.hpp"
#include "process/sandbox_inside.hpp"
#include "process/sandbox_probe.hpp"
#include "process/sandbox_view.hpp"
#include "util/error.hpp"

namespace arena {

namespace {

// The options every sandbox starts with: namespaces, and the rights bwrap
// keeps for the inside step when it runs as root.
std::vector<std::string> namespace_options() {
    std::vector<std::string> words = {"--die-with-parent",   "--new-session", "--unshare-pid",
                                      "--unshare-net",       "--unshare-ipc", "--unshare-uts",
                                      "--unshare-cgroup-try"};
    if (bot_user()) {
        words.insert(words.end(),
                     {"--cap-drop", "ALL", "--cap-add", "CAP_SETUID", "--cap-add", "CAP_SETGID"});
    } else {
        words.push_back("--unshare-user");
    }
    return words;
}

} // namespace

Confinement choose_confinement(SandboxMode mode) {
    if (mode == SandboxMode::off) {
        return {false, "bots not confined (--no-sandbox)"};
    }
    const SandboxSupport& support = sandbox_support();
    if (support.bwrap) {
        return {true, "bots confined"};
    }
    if (mode == SandboxMode::required) {
        throw Error::system("--sandbox: bots cannot be confined: " + support.problem);
    }
    return {false, "bots not confined: " + support.problem};
}

std::vector<std::string> sandbox_command(const std::filesystem::path& bwrap,
                                         const std::vector<std::string>& view,
                                         const std::filesystem::path& workdir,
                                         const std::vector<std::string>& inside) {
    std::vector<std::string> argv = {bwrap.string()};
    const std::vector<std::string> namespaces = namespace_options();
    argv.insert(argv.end(), namespaces.begin(), namespaces.end());
    argv.insert(argv.end(), view.begin(), view.end());
    argv.insert(argv.end(), {"--chdir", workdir.string(), "--"});
    argv.insert(argv.end(), inside.begin(), inside.end());
    return argv;
}

std::vector<std::string> sandboxed_command(const SandboxRequest& request) {
    const SandboxSupport& support = sandbox_support();
    const View view = bot_view(request, support.sized_tmp);
    std::vector<std::string> argv = sandbox_command(
        support.bwrap.value_or("bwrap"), view.args(), request.bot_folder,
        inside_step(request.memory_mib, request.processes, std::to_string(kSandboxSocket)));
    argv.insert(argv.end(), request.command.begin(), request.command.end());
    return argv;
}

} // namespace arena
