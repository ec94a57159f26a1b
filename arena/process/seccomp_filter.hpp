#pragma once

// The system call filter of a confined bot: the calls that reach parts of the
// kernel a bot has no use for (namespaces, mounting, tracing, keys, BPF,
// performance counters, io_uring, module and kernel loading) and the one that
// would let it leave the cores it is given fail with EPERM.

namespace arena {

// Loads the filter into the calling process, for itself and everything it
// starts; setting no_new_privs first. Returns 0, or the error number of the
// step that failed. Called in the bot's process just before its program
// starts.
int load_bot_filter();

} // namespace arena
