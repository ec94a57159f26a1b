#pragma once

// A cgroup of a bot's own, for a machine that gives the arena a cgroup v2
// folder of its own (--cgroup DIR, a delegated subtree): the kernel then
// holds the bot's processes and the files they keep in memory to its limit
// (memory.max, no swap, memory.oom.group), bounds its processes (pids.max),
// and ends them all at once (cgroup.kill). The arena never makes or changes
// a cgroup anywhere else.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace arena {

// Readies DIR for cgroups of bots: it must be a cgroup v2 folder whose
// controllers include memory and pids, which are then enabled for its
// children. Throws a system Error naming --cgroup when it is not one or
// cannot be used.
void prepare_cgroup_folder(const std::filesystem::path& folder);

class BotCgroup {
public:
    // Makes folder/name with the bot's limits: memory in bytes and
    // processes (0 for no bound). Throws a system Error when it cannot.
    BotCgroup(const std::filesystem::path& folder, const std::string& name,
              std::uint64_t memory_bytes, int processes);
    BotCgroup(BotCgroup&& other) noexcept;
    BotCgroup& operator=(BotCgroup&&) = delete;
    BotCgroup(const BotCgroup&) = delete;
    BotCgroup& operator=(const BotCgroup&) = delete;
    // Ends what is left in it and removes it.
    ~BotCgroup();

    // The file a process writes its id to, to join it.
    std::filesystem::path procs_file() const { return path_ / "cgroup.procs"; }
    const std::filesystem::path& path() const { return path_; }

    // Whether the kernel has killed one of its processes for its memory.
    bool killed_for_memory() const;
    // Kills every process in it.
    void kill() const;

private:
    std::filesystem::path path_;
};

// The bots' processes beyond their own that a cgroup of a bot holds: the
// sandbox and its inside step.
inline constexpr int kSandboxProcesses = 3;

} // namespace arena
