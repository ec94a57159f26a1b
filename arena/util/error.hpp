#pragma once

// The arena's one error type. Every error a user can meet is an Error with a
// kind, and the kind alone decides the exit status, so that a new command
// cannot forget to turn a user's mistake into the right status.

#include <stdexcept>
#include <string>

namespace arena {

enum class ErrorKind {
    // The command line asks for something the arena cannot do: an unknown
    // option, a value out of range, options that do not go together.
    usage,
    // Something the command was given to read or run is unusable: a map, a
    // bot that cannot start, a file of the arena's own that is damaged or
    // belongs to something else.
    input,
    // What was asked could not be completed: a file that cannot be read or
    // written, a process that cannot be started, a search that found nothing.
    system,
};

// The exit statuses of the arena's commands.
inline constexpr int kExitDone = 0;
// A game or a file could not be completed.
inline constexpr int kExitFailed = 1;
// A bad command line, map or bot, refused before anything is written.
inline constexpr int kExitRefused = 2;

// The one mapping from kinds to exit statuses.
constexpr int exit_status(ErrorKind kind) {
    return kind == ErrorKind::system ? kExitFailed : kExitRefused;
}

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    static Error usage(const std::string& message) { return {ErrorKind::usage, message}; }
    static Error input(const std::string& message) { return {ErrorKind::input, message}; }
    static Error system(const std::string& message) { return {ErrorKind::system, message}; }

    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

} // namespace arena
