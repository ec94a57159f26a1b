#pragma once

// The engine's protocol as the sample bots read it: the settings, a turn's
// view of the map, and the reading of their blocks.

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "grid.hpp"

namespace bots {

// The largest map the sample bots accept on each axis; it bounds the memory
// of their per-cell tables.
inline constexpr int kMaxMapSide = 2048;

struct Settings {
    std::int64_t loadtime = 3000;
    std::int64_t turntime = 500;
    int rows = 0;
    int cols = 0;
    int turns = 500;
    int viewradius2 = 77;
    int attackradius2 = 5;
    int spawnradius2 = 1;
    std::uint64_t player_seed = 0;
};

// Something on a cell that belongs to a player; player 0 is always this bot.
struct Owned {
    Cell cell;
    int player = 0;
    friend bool operator==(const Owned&, const Owned&) = default;
};

// What one turn block (or the end block) shows of the map.
struct View {
    std::vector<Cell> water;
    std::vector<Cell> food;
    std::vector<Owned> hills;
    std::vector<Owned> ants;
    std::vector<Owned> dead;
};

struct Block {
    enum class Kind { Settings, Turn, End, EndOfInput };
    Kind kind = Kind::EndOfInput;
    int turn = 0;
    Settings settings;
    View view;
    // Filled in the end block only: the number of players and their scores,
    // in the relative order of player numbers.
    int players = 0;
    std::vector<std::int64_t> scores;
};

// A fault that leaves the bot unable to play, such as an impossible map size.
class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the engine's blocks one at a time. A line that cannot be understood is
// reported on `errors` with its line number and passed over, so that one bad
// line never costs a whole turn.
class ProtocolReader {
public:
    ProtocolReader(std::istream& in, std::ostream& errors);

    // The next complete block; EndOfInput once the input ends, also in the
    // middle of a block. Throws ProtocolError when the settings are unusable.
    Block next();

private:
    void parse_line(std::string_view line, const std::vector<std::string_view>& fields,
                    Block& block);
    bool parse_setting(std::string_view key, const std::vector<std::string_view>& fields,
                       Block& block);
    bool parse_view_line(char kind, const std::vector<std::string_view>& fields, View& view);
    void validate_settings(const Settings& settings) const;
    void complain(std::string_view what, std::string_view line);

    std::istream& in_;
    std::ostream& errors_;
    int line_number_ = 0;
    // The map size from the last settings block, used to check view lines.
    int rows_ = 0;
    int cols_ = 0;
};

} // namespace bots
