#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace arena {

// The whole records of a live trace from a byte offset on, and the offset
// after them.
struct Records {
    std::string text;
    std::uint64_t next = 0;
};

// Reads the whole records of the live trace open as fd, of the given size,
// from byte `from` on: at least one record when there is one, then more up to
// about `limit` bytes. A record still being written is left for later. Throws
// an input Error when `from` is past the end or not where a record starts.
Records read_records(int fd, std::uint64_t size, std::uint64_t from, std::size_t limit);

// The first and the last whole record of a live trace, without the newline;
// empty when there is none.
std::string first_record(int fd, std::uint64_t size);
std::string last_record(int fd, std::uint64_t size);

// A game as the list of a folder of games shows it.
struct GameLine {
    struct Player {
        std::string name;
        int score = 0;
        int rank = 0;
        std::string status;
    };
    std::string folder;
    // "waiting" (no live trace and no result yet), "playing" or "over".
    std::string state = "waiting";
    int turn = 0;
    int turn_limit = 0;
    std::string end_reason;
    std::vector<Player> players;
};

// What the list shows of a game: from its result when it is over, else from
// the first and last records of its live trace. A record that cannot be read
// leaves the line as it was. Keeps what it needs between calls, so that a
// game's list line costs little however long its trace grows.
class GameLines {
public:
    GameLine line(const std::filesystem::path& folder, const std::string& name);

private:
    struct Known {
        std::vector<std::string> names;
        int turn_limit = 0;
        std::uint64_t size = 0;
        GameLine line;
    };
    std::map<std::string, Known> known_;
};

} // namespace arena
