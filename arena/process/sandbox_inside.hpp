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
// the bot's command.
std::vector<std::string> inside_step(const InsideStep& step);

// Handles "__launch inside MEMORY WATCHED PROCESSES CORES UID GID SOCKET NAMES
// -- ARGV…" in the sandbox: takes on the bot's user and limits, receives the
// bot's pipes on the socket, starts the bot with nothing more than its three
// streams, its environment and no core dumps, and watches it, reporting on
// the socket. With no ARGV it only checks that all of that can be done.
int run_inside(int argc, char** argv);

} // namespace arena
