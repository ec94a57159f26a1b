#pragma once

// The protocol loop: reads the engine's blocks byte by byte, hands each block
// to the game model and the strategy, and answers every block with "go".

#include <cstdio>

namespace game {

// Plays a whole game: reads `input` until it ends, writes orders and replies
// to `output`. Returns the process exit status: 0 when the input ended, 1
// after a fatal error (which it has reported on standard error).
int main_loop(std::FILE* input, std::FILE* output);

} // namespace game
