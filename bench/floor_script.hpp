#pragma once

// What the floor program replays: for every block of a recorded game, the
// trace records the bot wrote (each through an opening of its own, as the bot
// does) and the bytes it answered on standard output.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct TraceRecord {
    char mode; // 'w' empties the trace, 'a' appends
    std::string bytes;
};

struct BlockReplay {
    std::vector<TraceRecord> records;
    std::string answer; // orders and the closing "go"
};

using FloorScript = std::vector<BlockReplay>;

// Splits the trace bytes that one turn block produced into the bot's
// records: the map dump (whose length follows from the map size), then one
// record per line-feed-led record and per record that has no line feed at
// either end.
std::vector<std::string> split_turn_trace(std::string_view chunk, std::int32_t rows,
                                          std::int32_t cols);

// Writes and reads the script file; both throw std::runtime_error naming the
// file and what is wrong.
void save_floor_script(const FloorScript& script, const std::string& path);
FloorScript load_floor_script(const std::string& path);

} // namespace bench
