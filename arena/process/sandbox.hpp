#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "config/settings.hpp"

namespace arena {

// Bots are confined with bubblewrap: each runs in namespaces of its own (its
// processes, which all end with it; no network; its own /tmp), sees the
// system folders, what its command names and the installation of its program
// read-only, and may write only its own folder. Its limits are set by the
// launcher's inside step, which runs in the sandbox before the bot.

// Whether bots can be confined here: found out once per arena process, by
// starting an empty sandbox.
struct SandboxSupport {
    // The bwrap program, when a sandbox could be started with it.
    std::optional<std::filesystem::path> bwrap;
    // Why bots cannot be confined, in words, when they cannot.
    std::string problem;
    // Whether the tmpfs of /tmp can be given a size (newer bubblewrap).
    bool sized_tmp = false;
};
const SandboxSupport& sandbox_support();

// Whether a game's bots run confined, and the words that say so.
struct Confinement {
    bool confined = false;
    std::string description;
};

// Chooses for a sandbox mode; throws std::runtime_error when the mode requires
// confinement that cannot be had.
Confinement choose_confinement(SandboxMode mode);

// What one confined bot may see and use.
struct SandboxRequest {
    // Every word that names a file is absolute; the first is the program.
    std::vector<std::string> command;
    std::filesystem::path program;
    // Absolute: the bot's own folder, its only writable place, and the folder
    // of the game, hidden from it.
    std::filesystem::path bot_folder;
    std::filesystem::path game_folder;
    std::vector<std::string> read_only;
    int memory_mib = 0;
    int processes = 0;
};

// The command that runs the bot confined: bwrap with the bot's view of the
// file system, then the launcher's inside step with its limits, then the bot's
// own command. It is started with SpawnOptions::through_sandbox.
std::vector<std::string> sandboxed_command(const SandboxRequest& request);

// The folders that make a program run where it is installed: the folder of
// each link on the way to it and of the file itself, one level up for a bin/,
// sbin/ or shims/ folder (a virtual environment, a version manager's shims, a
// prefix), and the same for the interpreter of a script, also one found in
// PATH through env.
std::vector<std::filesystem::path> program_folders(const std::filesystem::path& program);

// The user that confined bots run as when the arena runs as root: nobody.
struct BotUser {
    uid_t uid;
    gid_t gid;
};
std::optional<BotUser> bot_user();

// Makes the bot's folder writable for the user that the bot runs as, and
// gives it back once the bot has ended.
void hand_over_folder(const std::filesystem::path& folder);
void take_back_folder(const std::filesystem::path& folder);

// Handles "__launch inside MEMORY PROCESSES UID GID SOCKET -- ARGV…" in the
// sandbox: takes on the bot's user and limits, receives the bot's pipes on
// the socket, starts the bot and sends back its wait status. With no ARGV it
// only checks that all of that can be done.
int run_inside(int argc, char** argv);
inline constexpr const char* kInsideArgument = "inside";

} // namespace arena
