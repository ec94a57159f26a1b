#pragma once

// The users that confined bots run as. When the arena runs as root, each bot
// of a game runs as a user and group of its own, from a range of ids that no
// account or group has and that no other game holds at the same time, so that
// no bot, nor anything one leaves, can reach a bot of another game or of the
// same game. Unprivileged, every bot runs as the arena's user, in a user
// namespace of its own.

#include <optional>
#include <sys/types.h>

#include "util/unique_fd.hpp"

namespace arena {

struct BotUser {
    uid_t uid;
    gid_t gid;
};

// What could not be written of a user namespace's maps, and why (an errno).
struct IdMapFailure {
    const char* file;
    int error;
};

// Maps a user and group to themselves in the user namespace that this
// process has just made, denying setgroups first as the kernel asks of a
// process that is not root there; for the steps that make such namespaces.
std::optional<IdMapFailure> map_own_ids(uid_t uid, gid_t gid);

// Whether confined bots run as users of their own: the arena runs as root.
bool bots_have_users();

// A user no bot runs as, that the check of whether a sandbox can be made
// takes on: nobody.
BotUser probe_user();

// The ids of one game's bots, held until this is destroyed.
class BotUsers {
public:
    // The most bots a game has.
    static constexpr int kPerGame = 16;

    // Ids for a game's bots, of which the first seats are unused by any
    // account or group, and all by any other game. Throws a system Error when
    // none can be had.
    static BotUsers reserve(int seats);

    // The ids of a block that another process reserved and shares with
    // this one: hold is its descriptor of the block, whose ids start at
    // first. Throws a system Error when it holds no such block.
    static BotUsers held(uid_t first, UniqueFd hold);

    BotUser user(int seat) const;
    uid_t first() const { return first_; }
    // The descriptor that holds the block, to share it.
    int hold() const { return hold_.get(); }

private:
    BotUsers(uid_t first, UniqueFd hold) : first_(first), hold_(std::move(hold)) {}

    uid_t first_;
    UniqueFd hold_;
};

} // namespace arena
