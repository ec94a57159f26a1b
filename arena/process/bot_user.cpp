// The users confined bots run as, reserved a block per game; see bot_user.hpp.

#include "process/bot_user.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

#include "util/errno_text.hpp"
#include "util/error.hpp"

namespace arena {

namespace {

// Bots' ids are taken from 2^30 on, in blocks of BotUsers::kPerGame, far
// above the ids of accounts and of the usual subordinate ranges.
constexpr uid_t kFirstBotId = uid_t{1} << 30;
constexpr uid_t kBlocks = uid_t{1} << 20;
// How many blocks a reservation tries before it gives up.
constexpr int kTries = 64;

// Whether no account or group has the ids the seats get. Each look-up asks
// every source of accounts, so only the ids that are given out are looked up.
bool ids_unused(uid_t first, int seats) {
    char buffer[16384];
    for (uid_t id = first; id < first + static_cast<uid_t>(seats); ++id) {
        passwd account{};
        passwd* found_account = nullptr;
        group team{};
        group* found_group = nullptr;
        ::getpwuid_r(id, &account, buffer, sizeof buffer, &found_account);
        ::getgrgid_r(static_cast<gid_t>(id), &team, buffer, sizeof buffer, &found_group);
        if (found_account != nullptr || found_group != nullptr) {
            return false;
        }
    }
    return true;
}

// The name that holds the block of ids from first: a name in the abstract
// socket namespace of the machine, which one socket at a time may have and
// which goes with the last descriptor of it.
std::pair<sockaddr_un, socklen_t> block_name(uid_t first) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "arena-bot-users-" + std::to_string(first);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
}

// Holds a block for as long as the descriptor is open, or gives an invalid
// one when another game holds it.
UniqueFd hold_block(uid_t first) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        throw Error::system(std::string("cannot create a socket: ") + errno_text(errno));
    }
    const auto [address, size] = block_name(first);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        return UniqueFd();
    }
    return fd;
}

} // namespace

bool bots_have_users() {
    return ::geteuid() == 0;
}

BotUser probe_user() {
    char buffer[16384];
    passwd account{};
    passwd* nobody = nullptr;
    ::getpwnam_r("nobody", &account, buffer, sizeof buffer, &nobody);
    if (nobody != nullptr && nobody->pw_uid != 0) {
        return {nobody->pw_uid, nobody->pw_gid};
    }
    return {65534, 65534};
}

BotUsers BotUsers::reserve(int seats) {
    if (seats < 0 || seats > kPerGame) {
        throw Error::system("user ids for " + std::to_string(seats) + " bots: at most " +
                            std::to_string(kPerGame) + " a game");
    }
    std::random_device seed;
    std::uniform_int_distribution<uid_t> pick(0, kBlocks - 1);
    uid_t block = pick(seed);
    for (int tried = 0; tried < kTries; ++tried, block = (block + 1) % kBlocks) {
        const uid_t first = kFirstBotId + block * kPerGame;
        if (!ids_unused(first, seats)) {
            continue;
        }
        if (UniqueFd lock = hold_block(first); lock.valid()) {
            return BotUsers(first, std::move(lock));
        }
    }
    throw Error::system("no free user ids for the bots from " + std::to_string(kFirstBotId));
}

BotUsers BotUsers::held(uid_t first, UniqueFd hold) {
    const auto [expected, expected_size] = block_name(first);
    sockaddr_un address{};
    socklen_t size = sizeof address;
    // Only the first id of a block of bots' ids names one.
    const bool a_block = first >= kFirstBotId && (first - kFirstBotId) % kPerGame == 0 &&
                         (first - kFirstBotId) / kPerGame < kBlocks;
    if (!a_block || ::getsockname(hold.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        size != expected_size || std::memcmp(&address, &expected, size) != 0) {
        throw Error::system("the bots' user ids from " + std::to_string(first) +
                            " are not held for this game");
    }
    return BotUsers(first, std::move(hold));
}

BotUser BotUsers::user(int seat) const {
    const uid_t id = first_ + static_cast<uid_t>(seat);
    return {id, static_cast<gid_t>(id)};
}

namespace {

std::optional<IdMapFailure> write_proc_file(const char* name, const std::string& text) {
    const UniqueFd fd(::open(name, O_WRONLY | O_CLOEXEC));
    if (!fd.valid() ||
        ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return IdMapFailure{name, errno};
    }
    return std::nullopt;
}

} // namespace

std::optional<IdMapFailure> map_own_ids(uid_t uid, gid_t gid) {
    const std::string user = std::to_string(uid);
    const std::string group = std::to_string(gid);
    if (auto failed = write_proc_file("/proc/self/setgroups", "deny")) {
        return failed;
    }
    if (auto failed = write_proc_file("/proc/self/uid_map", user + " " + user + " 1")) {
        return failed;
    }
    return write_proc_file("/proc/self/gid_map", group + " " + group + " 1");
}

} // namespace arena
