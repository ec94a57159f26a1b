#pragma once

// Where a bot stands in a game, and the names of its statuses in files.

#include <string_view>

namespace arena {

// Where a bot stands in a game: still playing, out of things to order, or
// taken out of the game for one of the reasons a bot can leave (memory: its
// processes held more memory than its limit).
enum class BotStatus { ok, eliminated, timeout, crashed, exited, flooded, memory };

const char* status_name(BotStatus status);
// Whether the status is one of leaving the game: a timeout, a crash, an exit,
// a flood or too much memory (not ok, and not eliminated, which is losing in
// the game).
bool left_the_game(BotStatus status);
// Throws an input Error for a name that is not a status.
BotStatus status_from_name(std::string_view name);

} // namespace arena
