// Bot statuses and their names; see status.hpp.

#include "result/status.hpp"

#include <string>

#include "util/error.hpp"

namespace arena {

// Without a default case a compiler can warn about a status that has no name here. The return
// after the switch serves values outside the enumeration.
const char* status_name(BotStatus status) {
    switch (status) {
    case BotStatus::ok:
        return "ok";
    case BotStatus::eliminated:
        return "eliminated";
    case BotStatus::timeout:
        return "timeout";
    case BotStatus::crashed:
        return "crashed";
    case BotStatus::exited:
        return "exited";
    case BotStatus::flooded:
        return "flooded";
    case BotStatus::memory:
        return "memory";
    }
    return "unknown";
}

// Defined by exclusion, so a status added later counts as leaving unless it is named here.
bool left_the_game(BotStatus status) {
    return status != BotStatus::ok && status != BotStatus::eliminated;
}

// Names are compared through status_name, which keeps the spelling in one place. A new status must
// also join this list to be readable.
BotStatus status_from_name(std::string_view name) {
    for (BotStatus status :
         {BotStatus::ok, BotStatus::eliminated, BotStatus::timeout, BotStatus::crashed,
          BotStatus::exited, BotStatus::flooded, BotStatus::memory}) {
        if (name == status_name(status)) {
            return status;
        }
    }
    throw Error::input("unknown status \"" + std::string(name) + "\"");
}

} // namespace arena
