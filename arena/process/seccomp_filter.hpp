#pragma once

// The system call filter of a confined bot: the calls that reach parts of the
// kernel a bot has no use for (namespaces, mounting, tracing, keys, BPF,
// performance counters, io_uring, module and kernel loading) and the one that
// would let it leave the cores it is given fail with EPERM.

#include <linux/filter.h>
#include <optional>
#include <vector>

namespace arena {

// Loads the filter into the calling process, for itself and everything it
// starts; setting no_new_privs first. Returns 0, or the error number of the
// step that failed. Called in the bot's process just before its program
// starts.
int load_bot_filter();

// The same filter as a program of the kernel's, compiled once by a process
// that starts many bots (a kept sandbox's first process), so that each
// loads it without compiling it again; nothing where it cannot be compiled.
using BotFilter = std::vector<sock_filter>;
std::optional<BotFilter> compile_bot_filter();
// Loads a compiled filter as load_bot_filter() loads its own.
int load_compiled_filter(const BotFilter& filter);

} // namespace arena
