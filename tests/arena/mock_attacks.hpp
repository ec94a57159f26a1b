#pragma once

// What the mock bot does to take more than its share of the machine: hold
// memory in children and in memory-backed files, leave spinning children in
// sessions of their own, work the processor, and try the kernel's calls that
// a confined bot is denied. What it saw is recorded in attempts.txt.

#include <string>

namespace mock {

// Appends a line to attempts.txt in the working directory.
void record(const std::string& line);

// "CHILDREN,MIB,TMP_MIB,SHM_MIB": children that each touch MIB and stay,
// and files of TMP_MIB in /tmp and SHM_MIB in /dev/shm. Records how much
// memory the bot's processes then hold, as its own /proc shows them.
void hold_memory(const std::string& plan);

// Spinning children, each in a session of its own, that note the longest
// time they went without running; at each turn the bot records it.
class Spinners {
public:
    void start(int count);
    // At a turn's input: records, in milliseconds, the time since the bot's
    // last "go" and the longest time a spinner did not run since the last
    // record.
    void record_at_turn(int turn) const;
    // Just before "go".
    void answered();

private:
    struct Shared;
    Shared* shared_ = nullptr;
    long long answered_us_ = 0;
};

// A thread that writes to standard error without end, in blocks of 64 KiB.
void flood_stderr();

// Work of a fixed size for the processor: about millions loop rounds.
void work(int millions);

// The outcome of one try: "call:NAME" (a system call the filter may deny),
// "run:COMMAND" (through /bin/sh; its exit status), "seccomp" (the filter's
// line of /proc/self/status), "cpus" (the cores it may run on), "widen"
// (asking for every core) and "thread" (starting one). Empty for another
// kind.
std::string try_kernel(const std::string& kind, const std::string& arg);

} // namespace mock
