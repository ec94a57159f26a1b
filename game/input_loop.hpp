#pragma once

// The protocol loop: reads the engine's blocks byte by byte, hands each block
// to the game model and the strategy, and answers every block with "go".

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace game {

// The line that begins at `start` of `text`, without its newline (the rest of
// `text` when no newline follows).
std::string_view get_line(std::string_view text, std::size_t start);

// Plays a whole game: reads `input` until it ends, writes orders and replies
// to `output`. Returns the process exit status: 0 when the input ended, 1
// after a fatal error (which it has reported on standard error).
int main_loop(std::FILE* input, std::FILE* output);

} // namespace game
