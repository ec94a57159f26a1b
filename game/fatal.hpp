#pragma once

// The one error that ends the bot.

#include <stdexcept>

namespace game {

// An error after which the bot cannot go on: the input loop reports it on
// standard error and ends the program with status 1.
struct fatal_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace game
