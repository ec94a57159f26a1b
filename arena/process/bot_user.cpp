#include "process/bot_user.hpp"

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "util/error.hpp"

namespace arena {

std::optional<BotUser> bot_user() {
    static const std::optional<BotUser> user = []() -> std::optional<BotUser> {
        if (::geteuid() != 0) {
            return std::nullopt;
        }
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody != nullptr && nobody->pw_uid != 0) {
            return BotUser{nobody->pw_uid, nobody->pw_gid};
        }
        return BotUser{65534, 65534};
    }();
    return user;
}

void hand_over_folder(const std::filesystem::path& folder) {
    if (const auto user = bot_user(); user && ::chown(folder.c_str(), user->uid, user->gid) != 0) {
        throw Error::system(folder.string() +
                            ": cannot hand over to the bot's user: " + std::strerror(errno));
    }
}

void take_back_folder(const std::filesystem::path& folder) {
    if (bot_user()) {
        ::chown(folder.c_str(), ::geteuid(), ::getegid());
    }
}

} // namespace arena
