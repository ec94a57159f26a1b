#pragma once

// Whether a confined bot can reach what it needs when the arena runs as
// root: it runs as a user of its own (bot_user.hpp), to whom only the
// permissions of "others" apply, so that every folder on the way from what
// its sandbox shows down to its program and the files its command names must
// let others in, its program must let others run it (and read it, for a
// script) and its files must let others read them. A folder made by
// mktemp -d, or a home folder of mode 0700, lets no one in.

#include <optional>
#include <string>

#include "process/sandbox.hpp"

namespace arena {

// Why the bots' user cannot reach what the bot needs, with the way out; nothing
// when it can.
std::optional<std::string> out_of_bots_reach(const SandboxRequest& request);

} // namespace arena
