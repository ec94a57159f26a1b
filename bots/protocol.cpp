// The sample bots' reading of the protocol; see protocol.hpp.

#include "protocol.hpp"

#include <charconv>
#include <istream>
#include <limits>
#include <ostream>

namespace bots {

namespace {

// Turns the engine's text into blocks. next() gathers lines until "ready", "go" or the end of
// input, splitting each into fields and passing those that are not block markers to parse_line(),
// which picks the view or the settings parser by the key. The parsers return false for a bad line,
// which is reported and skipped, whereas an impossible map size throws. The size kept at "ready"
// is what later view lines are checked against. Fields are views into the line, so they are valid
// just until the next line is read.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", pos);
        if (start == std::string_view::npos) {
            break;
        }
        // The last field has no blank after it, so the search gives npos and min() turns that into
        // the end of the line.
        const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

template <typename Number> bool parse_number(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    // Requiring ptr to reach the end refuses trailing characters: "12x" parses as 12 but stops at
    // the x. A number too large for the type sets error.
    return error == std::errc() && ptr == end;
}

bool parse_int(std::string_view text, int& value) {
    return parse_number(text, value);
}

} // namespace

ProtocolReader::ProtocolReader(std::istream& in, std::ostream& errors) : in_(in), errors_(errors) {}

Block ProtocolReader::next() {
    Block block;
    // Turn is assumed from the start because a turn block has no marker of its own before "go".
    block.kind = Block::Kind::Turn;
    std::string line;
    while (std::getline(in_, line)) {
        ++line_number_;
        const auto fields = split_fields(line);
        if (fields.empty()) {
            continue;
        }
        if (fields[0] == "ready") {
            // Throws on a bad size, so rows_ and cols_ never take one.
            validate_settings(block.settings);
            rows_ = block.settings.rows;
            cols_ = block.settings.cols;
            block.kind = Block::Kind::Settings;
            return block;
        }
        if (fields[0] == "go") {
            return block;
        }
        if (fields[0] == "end") {
            // The block is not complete yet: scores and a last view may follow, and the "go" after
            // them returns it with the kind set here.
            block.kind = Block::Kind::End;
            continue;
        }
        parse_line(line, fields, block);
    }
    // A block cut off by the end of input is dropped, and a fresh Block has the kind EndOfInput.
    return Block{};
}

void ProtocolReader::parse_line(std::string_view line, const std::vector<std::string_view>& fields,
                                Block& block) {
    const std::string_view key = fields[0];
    if (key.size() == 1 && std::string_view("wfhad").find(key[0]) != std::string_view::npos) {
        if (!parse_view_line(key[0], fields, block.view)) {
            complain("bad view line", line);
        }
        return;
    }
    if (!parse_setting(key, fields, block)) {
        complain("line not understood", line);
    }
}

bool ProtocolReader::parse_setting(std::string_view key,
                                   const std::vector<std::string_view>& fields, Block& block) {
    Settings& s = block.settings;
    if (key == "score") {
        block.scores.clear();
        for (std::size_t i = 1; i < fields.size(); ++i) {
            std::int64_t score = 0;
            if (!parse_number(fields[i], score)) {
                // One bad number discards the whole list, so that no score can move to another
                // player's position.
                block.scores.clear();
                return false;
            }
            block.scores.push_back(score);
        }
        return true;
    }
    if (fields.size() != 2) {
        return false;
    }
    const std::string_view value = fields[1];
    if (key == "player_seed") {
        // Seeds may be given signed or unsigned; either way all 64 bits count.
        std::int64_t signed_seed = 0;
        // The unsigned parse refuses a minus sign, which leaves negative seeds to the signed one.
        // A seed of -1 becomes 18446744073709551615.
        if (parse_number(value, s.player_seed)) {
            return true;
        }
        if (parse_number(value, signed_seed)) {
            s.player_seed = static_cast<std::uint64_t>(signed_seed);
            return true;
        }
        return false;
    }
    if (key == "loadtime") {
        return parse_number(value, s.loadtime);
    }
    if (key == "turntime") {
        return parse_number(value, s.turntime);
    }
    int* field = nullptr;
    if (key == "turn") {
        field = &block.turn;
    } else if (key == "rows") {
        field = &s.rows;
    } else if (key == "cols") {
        field = &s.cols;
    } else if (key == "turns") {
        field = &s.turns;
    } else if (key == "viewradius2") {
        field = &s.viewradius2;
    } else if (key == "attackradius2") {
        field = &s.attackradius2;
    } else if (key == "spawnradius2") {
        field = &s.spawnradius2;
    } else if (key == "players") {
        field = &block.players;
    }
    int number = 0;
    // The number is parsed into a local, so a refused line leaves the setting at its earlier or
    // default value. An unknown key leaves field null and is refused here too.
    if (field == nullptr || !parse_int(value, number) || number < 0) {
        return false;
    }
    *field = number;
    return true;
}

bool ProtocolReader::parse_view_line(char kind, const std::vector<std::string_view>& fields,
                                     View& view) {
    const bool owned = kind == 'h' || kind == 'a' || kind == 'd';
    if (fields.size() != (owned ? 4u : 3u)) {
        return false;
    }
    Cell cell;
    // Cells are checked here because Grid::index() does not check, and a cell off the map would
    // give a wrong or out-of-range table position.
    if (!parse_int(fields[1], cell.row) || !parse_int(fields[2], cell.col) ||
        !Grid(rows_, cols_).contains(cell)) {
        return false;
    }
    if (!owned) {
        (kind == 'w' ? view.water : view.food).push_back(cell);
        return true;
    }
    int player = 0;
    if (!parse_int(fields[3], player) || player < 0) {
        return false;
    }
    auto& list = kind == 'h' ? view.hills : kind == 'a' ? view.ants : view.dead;
    list.push_back({cell, player});
    return true;
}

void ProtocolReader::validate_settings(const Settings& settings) const {
    const auto check_side = [this](std::string_view name, int value) {
        // Both sides default to 0, so settings that leave one out are refused here as well.
        if (value < 1 || value > kMaxMapSide) {
            throw ProtocolError("stdin:" + std::to_string(line_number_) + ": the settings give " +
                                std::string(name) + " " + std::to_string(value) +
                                ", expected 1 to " + std::to_string(kMaxMapSide));
        }
    };
    check_side("rows", settings.rows);
    check_side("cols", settings.cols);
}

void ProtocolReader::complain(std::string_view what, std::string_view line) {
    errors_ << "stdin:" << line_number_ << ": " << what << ": '" << line << "'\n";
}

} // namespace bots
