#pragma once

// Whether bots can be confined on this machine, found out once per arena
// process by starting an empty sandbox with the options bots get.

#include <filesystem>
#include <optional>
#include <string>

namespace arena {

struct SandboxSupport {
    // The bwrap program, when a sandbox could be started with it.
    std::optional<std::filesystem::path> bwrap;
    // Why bots cannot be confined, in words, when they cannot.
    std::string problem;
    // Whether the tmpfs of /tmp can be given a size (newer bubblewrap).
    bool sized_tmp = false;
    // Whether bwrap can keep the sandbox's processes from making user
    // namespaces (newer bubblewrap; used where the arena is not root).
    bool disable_userns = false;
};
const SandboxSupport& sandbox_support();

} // namespace arena
