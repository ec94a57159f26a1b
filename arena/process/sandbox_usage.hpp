#pragma once

// What the processes of a sandbox use, as its first process sees them through
// the sandbox's own /proc, which shows the sandbox's processes only: the
// memory they hold and the processor time they have had.

#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace arena {

// The processes of the sandbox but the caller.
std::vector<pid_t> sandbox_processes();

// Resident memory that no file on disk backs (RssAnon and RssShmem of the
// processes, the sandbox's but the caller's), and the files kept in memory:
// the sandbox's /tmp and /dev/shm and its System V shared memory. A page that
// is both mapped and a file of /dev/shm counts twice.
std::uint64_t sandbox_memory_bytes(const std::vector<pid_t>& processes);

// The last process id given out in the sandbox; 0 when it cannot be read.
pid_t last_process_id();

// Whether a process catches a signal, any of them, real-time ones too: from
// its /proc/PID/status, read again from its start through status, a
// descriptor of it. True when that cannot be read, as nothing then shows
// that it catches none.
bool catches_a_signal(int status);

// The processor time of the processes, with that of the children the caller
// collected and, with_collected, of those the processes collected.
std::uint64_t sandbox_cpu_us(const std::vector<pid_t>& processes, bool with_collected);

} // namespace arena
