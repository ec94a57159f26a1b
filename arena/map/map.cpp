// Map files read, checked and written; see map.hpp.

#include "map/map.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "util/files.hpp"
#include "util/near_names.hpp"

namespace arena {

namespace {

// The position of a cell in a row-major table of the map's cells.
std::size_t cell_index(const MapData& map, int row, int col) {
    // The casts come before the product, so it is worked out in std::size_t. Row map.rows with
    // column 0 gives the number of cells, which is how format_map sizes its grid.
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(map.cols) +
           static_cast<std::size_t>(col);
}

// Reads one map, line by line, and stops at the first broken rule by throwing. Headers collect in
// the optionals until the first map row; start_grid then fixes the size and makes the tables,
// read_row fills them and finish checks what only the end can show. An object serves for one read,
// since its counters are not reset and the map is moved out. It keeps only a view of source, which
// must outlive it.
class MapReader {
public:
    explicit MapReader(std::string_view source) : source_(source) {}

    MapData read(std::string_view text) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) {
                // The last line may lack its newline. A text that does end in one leaves start at
                // its size, so no empty extra line is counted.
                end = text.size();
            }
            ++line_number_;
            std::string_view line = text.substr(start, end - start);
            // Files with CRLF line ends read the same; a carriage return left on would make each
            // map row one cell too wide.
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            read_line(line);
            if (end == text.size()) {
                break;
            }
            start = end + 1;
        }
        finish();
        return std::move(map_);
    }

private:
    [[noreturn]] void fail(int line, const std::string& what) const {
        // Where a message quotes bytes of the map, which may be anything, it
        // quotes them printable; the message's own words are shown as written.
        throw MapError(std::string(source_) + ":" + std::to_string(line) + ": " + what);
    }
    [[noreturn]] void fail(const std::string& what) const { fail(line_number_, what); }

    static bool is_blank(std::string_view line) {
        return line.find_first_not_of(" \t") == std::string_view::npos;
    }

    void read_line(std::string_view line) {
        if (is_blank(line) || line.front() == '#') {
            return;
        }
        // Exactly one space belongs to the marker. Everything after it is cells, so a trailing
        // space makes the row too wide instead of being trimmed.
        if (line.size() >= 2 && line[0] == 'm' && line[1] == ' ') {
            read_row(line.substr(2));
            return;
        }
        read_header(line);
    }

    int read_number(std::string_view key, std::string_view value, int low, int high) const {
        int number = 0;
        const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
        // from_chars stops at the first character that is no digit, so "12x" gives 12 with ptr
        // short of the end and is refused here. A number too large for an int fails through ec,
        // with the same message, before the range is looked at.
        if (value.empty() || result.ec != std::errc() ||
            result.ptr != value.data() + value.size()) {
            fail(std::string(key) + " needs a whole number, got \"" + printable(value) + "\"");
        }
        if (number < low || number > high) {
            fail(std::string(key) + " " + std::to_string(number) + " is out of range " +
                 std::to_string(low) + " to " + std::to_string(high));
        }
        return number;
    }

    void read_header(std::string_view line) {
        const std::size_t blank = line.find_first_of(" \t");
        const std::string_view key = line.substr(0, blank);
        std::string_view value;
        if (blank != std::string_view::npos) {
            value = line.substr(blank);
            // For "rows " with nothing after the blank, find_first_not_of gives npos, which min
            // turns into the whole length. The value is then empty, npos + 1 wraps to 0 in the
            // next line, and read_number reports the missing number.
            value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
            value.remove_suffix(value.size() - (value.find_last_not_of(" \t") + 1));
        }
        // Points at the member the key stands for, so that the checks on order and repetition
        // below are written once for all three headers.
        std::optional<int>* field = nullptr;
        int low = 1;
        int high = kMaxMapSide;
        if (key == "rows") {
            field = &rows_;
        } else if (key == "cols") {
            field = &cols_;
        } else if (key == "players") {
            field = &players_;
            low = kMinPlayers;
            high = kMaxPlayers;
        } else {
            fail("unknown line \"" + printable(line.substr(0, 40)) +
                 "\" (expected rows, cols, players, a map row \"m …\" or a # comment)");
        }
        // The first row has already sized the tables from the headers, so a later header could no
        // longer take effect.
        if (rows_seen_ > 0) {
            fail(std::string(key) + " after the map rows: headers come first");
        }
        if (field->has_value()) {
            fail(std::string(key) + " given twice");
        }
        *field = read_number(key, value, low, high);
    }

    // Runs once the headers must be complete: at the first map row, or from finish when there was
    // none. at_end changes only the wording of the error.
    void start_grid(bool at_end = false) {
        if (!rows_ || !cols_ || !players_) {
            std::string missing;
            for (const auto& [name, field] : {std::pair{"rows", &rows_}, std::pair{"cols", &cols_},
                                              std::pair{"players", &players_}}) {
                if (!field->has_value()) {
                    missing += missing.empty() ? name : std::string(", ") + name;
                }
            }
            fail(std::max(line_number_, 1),
                 at_end ? "missing " + missing
                        : "map row before the header (missing " + missing + ")");
        }
        map_.rows = *rows_;
        map_.cols = *cols_;
        map_.players = *players_;
        map_.water.assign(static_cast<std::size_t>(map_.rows) * static_cast<std::size_t>(map_.cols),
                          0);
        // Lines count from 1, so 0 means that the player has no hill yet.
        hill_lines_.assign(static_cast<std::size_t>(map_.players), 0);
    }

    int player_of(char cell, char base, int col) const {
        const int player = cell - base;
        // Callers have matched the character's range, so player is never negative and only the
        // upper end needs a check. On a map of 3 players, 'c' - 'a' = 2 passes and 'd' gives 3 and
        // fails.
        if (player >= map_.players) {
            fail("cell " + std::to_string(col) + " '" + std::string(1, cell) + "': player " +
                 std::to_string(player) + " on a map of " + std::to_string(map_.players) +
                 " players");
        }
        return player;
    }

    void read_row(std::string_view cells) {
        if (rows_seen_ == 0) {
            start_grid();
        }
        // Checked before the row is counted, so that the cells below never index past the water
        // table.
        if (rows_seen_ == map_.rows) {
            fail("more than " + std::to_string(map_.rows) + " map rows");
        }
        if (static_cast<int>(cells.size()) != map_.cols) {
            fail("row has " + std::to_string(cells.size()) + " cells, expected " +
                 std::to_string(map_.cols));
        }
        // row is the index from 0, while rows_seen_ already counts this row.
        const int row = rows_seen_++;
        for (int col = 0; col < map_.cols; ++col) {
            const char cell = cells[static_cast<std::size_t>(col)];
            if (cell == '.') {
                continue;
            }
            if (cell == '%') {
                map_.water[cell_index(map_, row, col)] = 1;
            } else if (cell == '*') {
                map_.food.push_back({row, col});
            } else if (cell >= '0' && cell <= '9') {
                add_hill(row, col, player_of(cell, '0', col));
            } else if (cell >= 'a' && cell <= 'j') {
                map_.ants.push_back({row, col, player_of(cell, 'a', col)});
            } else if (cell >= 'A' && cell <= 'J') {
                // A capital letter is a hill with its owner's ant on it, so it goes into both
                // lists. Cells are read left to right and top to bottom, which gives the lists the
                // row-major order that MapData promises.
                const int player = player_of(cell, 'A', col);
                add_hill(row, col, player);
                map_.ants.push_back({row, col, player});
            } else {
                fail("cell " + std::to_string(col) + ": unknown character '" +
                     printable(std::string_view(&cell, 1)) + "' (expected . % * 0-9 a-j A-J)");
            }
        }
    }

    void add_hill(int row, int col, int player) {
        map_.hills.push_back({row, col, player});
        // A player with several hills keeps the line of the last; finish asks only whether there
        // was one.
        hill_lines_[static_cast<std::size_t>(player)] = line_number_;
    }

    void finish() {
        // Without map rows the headers were never checked together, so missing ones are reported
        // first. If all are there, start_grid returns and the row count below fails with 0 rows.
        if (rows_seen_ == 0) {
            start_grid(true);
        }
        if (rows_seen_ != map_.rows) {
            fail("map has " + std::to_string(rows_seen_) + " rows, expected " +
                 std::to_string(map_.rows));
        }
        for (int player = 0; player < map_.players; ++player) {
            if (hill_lines_[static_cast<std::size_t>(player)] == 0) {
                fail("player " + std::to_string(player) + " has no hill (players " +
                     std::to_string(map_.players) + ")");
            }
        }
    }

    std::string_view source_;
    int line_number_ = 0;
    std::optional<int> rows_;
    std::optional<int> cols_;
    std::optional<int> players_;
    int rows_seen_ = 0;
    std::vector<int> hill_lines_;
    MapData map_;
};

} // namespace

MapData parse_map(std::string_view text, std::string_view source) {
    return MapReader(source).read(text);
}

MapData load_map(const std::filesystem::path& path) {
    std::string text;
    try {
        text = read_file(path);
    } catch (const Error& error) {
        // Rethrown as a MapError, so that an unreadable file and a broken map reach the caller as
        // the same type.
        throw MapError(error.what());
    }
    return parse_map(text, path.string());
}

std::string find_map_file(const std::string& name, const std::filesystem::path& start_dir,
                          const std::filesystem::path& shipped_dir) {
    std::error_code error;
    // A file in start_dir wins over a shipped map of the same name. The name comes back as given,
    // not joined to start_dir. With the error code, a path that cannot be examined counts as
    // absent instead of throwing.
    if (name.empty() || name.find('/') != std::string::npos ||
        std::filesystem::exists(start_dir / name, error)) {
        return name;
    }
    const std::filesystem::path shipped = shipped_dir / name;
    if (std::filesystem::exists(shipped, error)) {
        return shipped.lexically_normal().string();
    }
    std::vector<std::string> names;
    // A folder that cannot be listed just ends the loop: the error thrown below then has fewer
    // names, or none, to suggest from.
    for (std::filesystem::directory_iterator it(shipped_dir, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() == ".map") {
            names.push_back(it->path().filename().string());
        }
    }
    // Directory order is unspecified; sorting gives nearest_name the same list each time.
    std::sort(names.begin(), names.end());
    std::string message = printable(name) + ": cannot open: no such file here, nor among the " +
                          "shipped maps in " + shipped_dir.lexically_normal().string();
    if (const std::optional<std::string> near = nearest_name(name, names)) {
        message += "; did you mean " + *near + "?";
    }
    throw MapError(message);
}

std::string format_map(const MapData& map) {
    std::vector<char> grid(cell_index(map, map.rows, 0), '.');
    auto at = [&](int row, int col) -> char& { return grid[cell_index(map, row, col)]; };
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (map.water[i]) {
            grid[i] = '%';
        }
    }
    for (const MapCell& food : map.food) {
        at(food.row, food.col) = '*';
    }
    // Hills must be drawn before ants, because an ant looks at the cell for a digit to learn
    // whether it stands on a hill. Owner 1's hill is '1', and that owner's ant on it turns the
    // cell into 'B'; on open land it would be 'b'.
    for (const MapHill& hill : map.hills) {
        at(hill.row, hill.col) = static_cast<char>('0' + hill.owner);
    }
    for (const MapAnt& ant : map.ants) {
        char& cell = at(ant.row, ant.col);
        cell = (cell >= '0' && cell <= '9') ? static_cast<char>('A' + ant.owner)
                                            : static_cast<char>('a' + ant.owner);
    }
    std::string text = "rows " + std::to_string(map.rows) + "\ncols " + std::to_string(map.cols) +
                       "\nplayers " + std::to_string(map.players) + "\n";
    for (int row = 0; row < map.rows; ++row) {
        text += "m ";
        // The grid is row-major without gaps, so the cols characters from a row's first cell are
        // the whole row.
        text.append(&at(row, 0), static_cast<std::size_t>(map.cols));
        text += '\n';
    }
    return text;
}

} // namespace arena
