// The bot's entry point: the command line is not read; the protocol loop does
// the rest.

#include <cstdio>

#include "game/input_loop.hpp"

int main() {
    return game::main_loop(stdin, stdout);
}
