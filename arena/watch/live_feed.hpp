#pragma once

// A watched game as its pages follow it: the whole records of its live trace,
// and the line of a folder of games that shows each game's state.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace arena {

// Where the whole records of the live trace open as fd, of the given size,
// end when they are taken from byte `from` on: after at least one record when
// there is one, then after more up to about `limit` bytes; `from` itself when
// none is whole yet (a record still being written is left for later). The
// trace is read in pieces, never whole. Throws an input Error when `from` is
// past the end or not where a record starts.
std::uint64_t records_end(int fd, std::uint64_t size, std::uint64_t from, std::uint64_t limit);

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
