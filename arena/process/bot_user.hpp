#pragma once

// The user that confined bots run as when the arena runs as root, and the
// handing of a bot's folder to that user and back.

#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace arena {

// The user that confined bots run as when the arena runs as root: nobody.
struct BotUser {
    uid_t uid;
    gid_t gid;
};
std::optional<BotUser> bot_user();

// Makes the bot's folder writable for the user that the bot runs as, and
// gives it back once the bot has ended.
void hand_over_folder(const std::filesystem::path& folder);
void take_back_folder(const std::filesystem::path& folder);

} // namespace arena
