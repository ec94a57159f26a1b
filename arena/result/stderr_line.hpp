#pragma once

// One line of a bot's standard error as a game keeps it for its replay.

#include <string>

namespace arena {

// The line, with the number of the last block the bot had been sent when the
// line was complete (0 for the settings).
struct StderrLine {
    int turn;
    std::string text;
    bool operator==(const StderrLine&) const = default;
};

} // namespace arena
