#pragma once

// What the arena and a sandbox's inside step tell each other on the socket
// between them, a packet at a time: the arena lets the bot's processes run
// for its turn and holds them between turns; the inside step reports what
// they used when they are held, when they take more memory than they may,
// and how the bot ended. Both ends are built from this one header.

#include <cstdint>

namespace arena {

// From the arena: one byte.
enum class InsideCommand : char {
    // Every process of the bot runs (SIGCONT).
    run = 'r',
    // Every process of the bot stops (SIGSTOP) and their use is reported.
    hold = 'h',
    // The same where the arena itself lets the bot's first process run and
    // stops it, through the process descriptor the step sent: the step does
    // so for the others only, and reports no resumption of its own. The
    // arena does so from its first hold of the bot on, or never, so that
    // nothing the step comes to late can undo what the arena did.
    run_others = 'R',
    hold_others = 'H',
};

// From the inside step.
struct InsideReport {
    enum class Kind : std::uint32_t {
        // The bot's processes are stopped; cpu_us and memory_bytes as they were.
        held = 1,
        // Its processes took memory_bytes, more than the limit: they are ended.
        over_memory = 2,
        // The bot's program ended with wait_status.
        ended = 3,
        // The bot's processes run from at_us on, as the arena asked: sent
        // just before they are let run, so that it comes before anything
        // they write.
        resumed = 4,
        // From the keeper of a sandbox kept for many games
        // (sandbox_keeper.hpp), before anything else: the packet carries the
        // bot's working folder on its disk, which the arena copies out at
        // the end.
        disk = 5,
        // The bot has started: the packet carries a process descriptor of
        // its first process, through which the arena stops and resumes it
        // directly (where it comes before the arena's first hold), sparing
        // the step two wake-ups a turn; while the bot is
        // alone the arena measures its processor time itself, and the step
        // checks its memory by the clock.
        started = 6,
        // The bot has made a process or a thread: from now on the arena
        // stops its first process at every "go", and tells the step of every
        // run and hold (the first process still directly), where until
        // then, the bot alone, it told it of none.
        crowded = 7,
        // The bot, still alone, catches a signal, whose handler could run
        // while it waits for its input: from now on the arena stops it at
        // every "go", and still tells the step of no turn.
        catching = 8,
    };
    Kind kind = Kind::held;
    // A wait(2) status, for ended.
    std::int32_t wait_status = 0;
    // The processor time of the bot's processes since they started, summed.
    std::uint64_t cpu_us = 0;
    // The memory they held: resident memory that is not a file's, and the
    // files of their /tmp, /dev/shm and shared memory segments.
    std::uint64_t memory_bytes = 0;
    // A moment on the monotonic clock, in microseconds, for resumed.
    std::int64_t at_us = 0;
};

} // namespace arena
