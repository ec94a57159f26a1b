#pragma once

// The messages of the arena's own steps that run as processes of their own
// before a bot's program starts (the launcher, the sandbox's inside step, the
// disk steps). Each is one line on standard error, written whole with one
// write: lines of processes sharing the stream do not interleave, and no
// buffer waits for an exit that would not flush it.

#include <string>
#include <unistd.h>

namespace arena {

// Writes the line as it is. A step's last words are all it has to say, so a
// write that fails is left unreported.
inline void write_error_line(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

// Writes "arena: " and the line.
inline void write_step_line(const std::string& line) {
    write_error_line("arena: " + line);
}

} // namespace arena
