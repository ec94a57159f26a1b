#pragma once

// What the processes of a sandbox use, as its first process sees them through
// the sandbox's own /proc, which shows the sandbox's processes only: the
// memory they hold and the processor time they have had.

#include <cstdint>

namespace arena {

// Resident memory that no file on disk backs (RssAnon and RssShmem of every
// process but the caller), and the files kept in memory: the sandbox's /tmp
// and /dev/shm and its System V shared memory. A page that is both mapped and
// a file of /dev/shm counts twice.
std::uint64_t sandbox_memory_bytes();

// The processor time of every process but the caller, with the time of the
// children they collected and of those the caller collected.
std::uint64_t sandbox_cpu_us();

} // namespace arena
