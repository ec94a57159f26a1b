#pragma once

// Bots are confined with bubblewrap: each runs in namespaces of its own (its
// processes, which all end with it; no network; its own /tmp), sees the
// system folders, what its command names and the installation of its program
// read-only, and may write only its own folder. Its limits are set by the
// launcher's inside step, which runs in the sandbox before the bot. This
// header says whether a game's bots are confined and writes the command that
// confines one; what a bot sees is in sandbox_view.hpp, whether bubblewrap
// works here in sandbox_probe.hpp, the inside step in sandbox_inside.hpp and
// the bots' user in bot_user.hpp.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "process/bot_user.hpp"
#include "process/cpu_cores.hpp"
#include "process/sandbox_conceal.hpp"

namespace arena {

// Whether a game's bots run confined, what holds them to their memory limit
// ("arena", "cgroup" or "none", as result.json says it), and the words that
// say so.
struct Confinement {
    bool confined = false;
    std::string memory_by = "none";
    std::string description;
};

// Chooses for the settings' sandbox mode and memory limit, and the cgroup
// folder given for the bots' cgroups (bot_cgroup.hpp) if any; throws Error (a
// system one) when the mode requires confinement that cannot be had.
Confinement choose_confinement(const Settings& settings,
                               const std::optional<std::filesystem::path>& cgroups = {});

// What one confined bot may see and use.
struct SandboxRequest {
    // Every word that names a file is absolute; the first is the program.
    std::vector<std::string> command;
    std::filesystem::path program;
    // Absolute: the bot's own folder, its only writable place, and the folder
    // of the game, hidden from it.
    std::filesystem::path bot_folder;
    std::filesystem::path game_folder;
    // The folder that is its /tmp, on its disk (bot_disk.hpp); empty for a
    // /tmp of the sandbox's own.
    std::filesystem::path tmp_folder;
    // The folder that is its /dev, made with its disk (bot_disk.hpp); empty
    // for one that bubblewrap makes.
    std::filesystem::path dev_folder;
    std::vector<std::string> read_only;
    // Whether a folder is one of the arena's (another game's, a tournament's):
    // such folders are hidden wherever the bot would see them.
    ArenaFolderTest arena_folder;
    int memory_mib = 0;
    // Whether the inside step measures the bot's memory as a whole against
    // memory_mib (not where a cgroup limits it).
    bool watch_memory = true;
    int processes = 0;
    // The user it runs as when the arena runs as root (bot_user.hpp).
    std::optional<BotUser> user;
    // The variables of the arena's environment it gets besides those every
    // confined bot gets (sandbox_inside.hpp).
    std::vector<std::string> environment;
    // The cores the bot keeps to; empty for any.
    CoreList cores;
};

// The command that runs the bot confined: bwrap with the bot's view of the
// file system, then the launcher's inside step with its limits, then the bot's
// own command. It is started with SpawnOptions::through_sandbox.
std::vector<std::string> sandboxed_command(const SandboxRequest& request);

struct SandboxSupport;
struct InsideStep;

// A sandbox's command up to the command it runs: bwrap with the namespaces
// every sandbox gets (and, for a sandbox kept for many games, the rights its
// first process keeps), the view's options and the working folder, then the
// words of the inside step.
std::vector<std::string> sandbox_command(const SandboxSupport& support,
                                         const std::vector<std::string>& view,
                                         const std::filesystem::path& workdir,
                                         const std::vector<std::string>& inside, bool kept = false);

// The inside step that gives the bot what the request asks.
InsideStep inside_step_of(const SandboxRequest& request);

// The command of a sandbox kept for many games (sandbox_keeper.hpp), of the
// view's options, which starts the resident step in the working folder.
std::vector<std::string> kept_sandbox_command(const std::vector<std::string>& view,
                                              const std::filesystem::path& workdir);

} // namespace arena
