#pragma once

// The step that runs inside a bot's sandbox before the bot, as the first
// process of its process namespace: it takes on the bot's user and limits,
// receives the bot's pipes, starts the bot under its system call filter and
// then watches it (sandbox_supervisor.hpp) until it ends. Its command line
// is written and read here.

#include <string>
#include <vector>

namespace arena {

inline constexpr const char* kInsideArgument = "inside";

// The words that start the inside step, up to and including the "--" before
// the bot's command: the launcher, the bot's limits (0 for none), whether the
// step watches the memory of the bot as a whole, its user, and the descriptor
// of the socket to the arena ("-1" when there is none).
std::vector<std::string> inside_step(int memory_mib, bool watch_memory, int processes,
                                     const std::string& socket);

// Handles "__launch inside MEMORY WATCHED PROCESSES UID GID SOCKET -- ARGV…"
// in the sandbox: takes on the bot's user and limits, receives the bot's
// pipes on the socket, starts the bot and watches it, reporting on the
// socket. With no ARGV it only checks that all of that can be done.
int run_inside(int argc, char** argv);

} // namespace arena
