#pragma once

// Whether bots can be confined on this machine, found out once per arena
// process by starting an empty sandbox with the options bots get, unless the
// process was told (the games of a tournament, whose arena found out).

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

// The features of a sandbox that works as words for a command line ("size",
// "userns", both as "size,userns", or "plain"), and the support they tell
// of (bwrap found in PATH again); nothing for words that are not such a list.
std::string sandbox_features(const SandboxSupport& support);
std::optional<SandboxSupport> support_of_features(const std::string& features);

// Takes support as what sandbox_support() says from now on, without finding
// out; for a process told by another that found out. Before the first call
// of sandbox_support() only.
void assume_sandbox_support(const SandboxSupport& support);

} // namespace arena
