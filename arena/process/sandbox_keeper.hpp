#pragma once

// Sandboxes kept for many games. Building a bot's sandbox takes a few dozen
// mounts, which contend with each other in the kernel when many games start
// at once; a tournament, a comparison or a league therefore starts a keeper,
// a process of its own that outlives their games (each a separate
// "arena play"), and the games' bots run in sandboxes it keeps warm. A bot
// is started in one by a join step, which stands in for the sandbox as the
// game's child: it hands the keeper the bot's view and inside step, the
// socket to the arena and the bot's standard error, and ends as the bot
// ends. The keeper gives each bot a sandbox of the same view that no game
// uses, and after the game, once the arena has copied what the bot left,
// empties its disk and /dev/shm; the sandbox's first process (the resident
// step, sandbox_inside.hpp) has ended every process of the game by then, and
// each game has System V objects of its own. Only an arena run as root keeps
// sandboxes: there each game's bots still run as users of the game's own.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "process/sandbox.hpp"
#include "util/unique_fd.hpp"

namespace arena {

inline constexpr const char* kKeepArgument = "keep";
inline constexpr const char* kJoinArgument = "join";

// The seat folder that every kept sandbox of a keeper mounts its disk on, in
// a mount namespace of its own, so that every bot of it sees the same one.
std::filesystem::path kept_seat_folder(const std::filesystem::path& keeper);

// Sandboxes of one view that the keeper starts as it starts, before any
// game asks for one: the run's first games, which start at once, would
// otherwise wait while theirs are made.
struct KeptViews {
    std::vector<std::string> view;
    int count = 0;
};

// The views that the first games of a run ask the keeper in that folder for.
using FirstViews = std::function<std::vector<KeptViews>(const std::filesystem::path& keeper)>;

// The keeper, from the side of the run that starts it and whose games use it.
class SandboxKeeper {
public:
    // A keeper for games confined as the confinement says, with disks of
    // disk_mib, that starts the sandboxes of first_views at once; nothing
    // where sandboxes are not kept (bots not confined, or held in cgroups, or
    // the arena not root) or no keeper can start.
    static std::optional<SandboxKeeper> start(const Confinement& confinement, bool cgroups,
                                              int disk_mib, const FirstViews& first_views = {});

    SandboxKeeper(SandboxKeeper&& other) noexcept;
    SandboxKeeper& operator=(SandboxKeeper&&) = delete;
    SandboxKeeper(const SandboxKeeper&) = delete;
    SandboxKeeper& operator=(const SandboxKeeper&) = delete;
    // Ends the keeper, and with it every sandbox it keeps.
    ~SandboxKeeper();

    // The options that make a game start its bots in the keeper's sandboxes.
    std::vector<std::string> play_options() const;

private:
    SandboxKeeper(std::filesystem::path folder, pid_t pid)
        : folder_(std::move(folder)), pid_(pid) {}

    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

// The view of the kept sandbox that a bot is started in, which names the
// sandboxes it may have. The request's bot, /tmp and /dev folders are those
// of kept_seat_folder().
std::vector<std::string> kept_view(const SandboxRequest& request);

// The command that starts a confined bot in a kept sandbox of the keeper in
// that folder: the join step with the bot's view, inside step and command.
// The request's bot, /tmp and /dev folders are those of kept_seat_folder().
std::vector<std::string> joining_command(const std::filesystem::path& keeper,
                                         const SandboxRequest& request);

// Whether a command is the join step, which a launcher runs in place.
bool is_join_step(char** argv);

// "__launch join FOLDER COUNT VIEW… INSIDE…", with the socket to the arena on
// kSandboxSocket and the bot's standard error on 2: hands them to the keeper
// in FOLDER and ends as the bot ends.
int run_join_step(int argc, char** argv);

// "__launch keep PARENT FEATURES FOLDER DISK_MIB [COUNT SIZE VIEW…]…", with
// its listening socket on descriptor 3: starts COUNT sandboxes of each VIEW
// of SIZE words, and keeps sandboxes until PARENT ends.
int run_keeper_step(int argc, char** argv);

} // namespace arena
