#pragma once

// The inside step's watch over a running bot. The step is the first process
// of the sandbox's process namespace, which no process of the bot can signal
// or stop; from there it lets the bot's processes run only while the arena
// says so, ends them all when they hold more memory than they may, collects
// every process orphaned in the sandbox, and reports to the arena on the
// socket between them (sandbox_channel.hpp).

#include <cstdint>
#include <sys/types.h>

namespace arena {

// What the supervisor watches: the bot's first process, the socket to the
// arena, the memory limit (0 for none watched here) and the number of cores
// the bot keeps to (0 for those the supervisor may use).
struct Supervised {
    pid_t bot;
    int socket;
    std::uint64_t memory_limit;
    std::uint64_t cores;
    // Whether the arena was sent the bot's process descriptor, and holds and
    // lets run the bot itself while it is alone (InsideReport::started).
    bool direct = false;
};

// Watches until the bot's first process ends, or the arena is gone, and
// returns the inside step's exit status. SIGCHLD must be blocked.
int supervise(const Supervised& bot);

// How long the memory of the bot's processes may go unmeasured while they
// run, given how far they are from their limit and how fast they can fill
// memory: long enough to cost them little, short enough that filling it as
// fast as they can takes them past the limit by no more than a millisecond's
// worth of it. Filling memory costs a core about a second per 2 GiB on these
// machines, whether in pages touched or in files of /tmp and /dev/shm.
inline constexpr std::uint64_t kFillBytesPerCoreSecond = std::uint64_t{2} << 30;
std::int64_t memory_check_interval_us(std::uint64_t used, std::uint64_t limit,
                                      std::uint64_t fill_bytes_per_second);

} // namespace arena
