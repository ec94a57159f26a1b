#pragma once

// The step that runs inside a bot's sandbox before the bot, as the first
// process of its process namespace: it takes on the bot's user and limits,
// receives the bot's pipes, starts the bot under its system call filter and
// then watches it (sandbox_supervisor.hpp) until it ends. Its command line
// is written and read here.

#include <optional>
#include <string>
#include <vector>

#include "process/bot_user.hpp"
#include "process/cpu_cores.hpp"

namespace arena {

inline constexpr const char* kInsideArgument = "inside";
inline constexpr const char* kResidentArgument = "resident";

// What the inside step gives the bot.
struct InsideStep {
    // Its limits, 0 for none.
    int memory_mib = 0;
    int processes = 0;
    // Whether the step watches the memory of the bot as a whole.
    bool watch_memory = false;
    // The cores the bot keeps to, empty for any; the step itself runs on any,
    // so that holding the bot is never held up behind its processes.
    CoreList cores;
    // The user it runs as, when not the arena's.
    std::optional<BotUser> user;
    // The variables of the arena's environment that it gets besides those
    // every bot gets (kBotEnvironment); names of letters, digits and "_".
    std::vector<std::string> environment;
    // The descriptor of the socket to the arena; -1 when there is none.
    int socket = -1;
};

// The variables of the arena's environment that every confined bot gets
// (LC_ for every LC_* variable), and HOME, which is its working folder.
inline constexpr const char* kBotEnvironment[] = {"PATH", "LANG", "LC_", "TERM", "TZ"};

// The words that start the inside step, up to and including the "--" before
// the bot's command: kInsideWords of them, the bot's user and group at
// kInsideUidWord and kInsideGidWord.
std::vector<std::string> inside_step(const InsideStep& step);
inline constexpr int kInsideWords = 12;
inline constexpr int kInsideUidWord = 7;
inline constexpr int kInsideGidWord = 8;

// Handles "__launch inside MEMORY WATCHED PROCESSES CORES UID GID SOCKET NAMES
// -- ARGV…" in the sandbox: takes on the bot's user and limits, receives the
// bot's pipes on the socket, starts the bot with nothing more than its three
// streams, its environment and no core dumps, and watches it, reporting on
// the socket. With no ARGV it only checks that all of that can be done.
int run_inside(int argc, char** argv);

// Handles "__launch resident", the first process of a sandbox kept for many
// games (sandbox_keeper.hpp), which stays root there: on kSandboxSocket it
// sends the keeper the folders its bots write (its working folder, /tmp and
// /dev/shm), then receives games one at a time, each as
// the words of the inside step with the socket to the game's arena, the
// bot's standard error and the link to its join step. It plays each as the
// inside step would, in a System V namespace of the game's own, ends every
// process the game left, tells the join step how the bot ended, waits until
// the arena lets the game go and tells the keeper so.
int run_resident(int argc, char** argv);

} // namespace arena
