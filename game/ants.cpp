// The game model filled from the engine's blocks; see ants.hpp.

#include "game/ants.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "game/cell_table.hpp"
#include "game/fatal.hpp"
#include "game/text.hpp"
#include "game/trace.hpp"

namespace game {

namespace {

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();

bool is_c_space(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

bool is_digit(unsigned char byte) {
    return byte >= '0' && byte <= '9';
}

// Calls `visit` with each newline-terminated line of `text`, in order, until
// it returns false. A last piece without a newline is not a line.
template <typename Visit> void for_each_line(std::string_view text, Visit visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t newline = text.find('\n', start);
        if (newline == std::string_view::npos) {
            return;
        }
        if (!visit(text.substr(start, newline - start))) {
            return;
        }
        start = newline + 1;
    }
}

// --- settings -------------------------------------------------------------

void store_setting(std::string_view line, game_setup& setup) {
    // The value follows the first blank at or after the key's second byte; a
    // line without one has no value and sets nothing.
    const std::size_t blank = line.find(' ', 1);
    if (blank == std::string_view::npos) {
        return;
    }
    const std::int32_t value = parse_number(line.substr(blank + 1));
    switch (line[0]) {
    case 'a':
        setup.attack_radius2 = value;
        break;
    case 'c':
        setup.cols = value;
        break;
    case 'l':
        setup.load_time = value;
        break;
    case 'r':
        setup.rows = value;
        break;
    case 's':
        (line.size() > 1 && line[1] == 'p' ? setup.spawn_radius2 : setup.seed) = value;
        break;
    case 't':
        (line.size() > 4 && line[4] == 't' ? setup.turn_time : setup.turns) = value;
        break;
    case 'v':
        setup.view_radius2 = value;
        break;
    default:
        break;
    }
}

void write_settings_trace(const game_setup& setup) {
    // The nine records begin a new trace through one opening of the file.
    std::string text;
    trace::append(text, "GAME: [", setup.rows, ",", setup.cols, "]\n");
    trace::append(text, "load time = ", setup.load_time, "\n");
    trace::append(text, "turn time = ", setup.turn_time, "\n");
    trace::append(text, "turns = ", setup.turns, "\n");
    trace::append(text, "view radius = ", setup.view_radius2, "\n");
    trace::append(text, "attack radius = ", setup.attack_radius2, "\n");
    trace::append(text, "spawn radius = ", setup.spawn_radius2, "\n");
    trace::append(text, "seed = ", setup.seed, "\n");
    // No grid exists while the settings are read, so the map field is empty.
    trace::append(text, "MAP[", setup.rows, ",", setup.cols, "]: \n");
    trace::write_record(trace::trace_file, text, true);
}

// --- eight cells at a time ------------------------------------------------

constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t land_bytes = 0x2E2E2E2E2E2E2E2EULL;  // '.'
constexpr std::uint64_t water_bytes = 0x2525252525252525ULL; // '%'

std::uint64_t eight_at(const unsigned char* cells) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, cells, sizeof eight);
    return eight;
}

// The top bit of each byte of `v` that is zero, and no other bit: the top bit
// of this sum and the byte's own bits is clear exactly where the byte is zero.
std::uint64_t zero_bytes(std::uint64_t v) {
    return ~(((v & low7) + low7) | v | low7);
}

// --- map grid -------------------------------------------------------------

void make_grid(game_setup& setup) {
    map_grid& grid = setup.map;
    grid.exists = true;
    grid.rows = setup.rows;
    grid.cols = setup.cols;
    grid.cells.clear();
    if (setup.rows < 1 || setup.cols < 1) {
        grid.cells.shrink_to_fit();
        return;
    }
    const std::int64_t cells = static_cast<std::int64_t>(setup.rows) * setup.cols;
    if (cells > int32_max) {
        throw fatal_error("map of " + std::to_string(setup.rows) + " x " +
                          std::to_string(setup.cols) + " cells is too large (more than " +
                          std::to_string(int32_max) + " cells)");
    }
    // A fresh vector, so that a smaller map gives its memory back.
    std::vector<unsigned char>(static_cast<std::size_t>(cells), '.').swap(grid.cells);
}

// Every cell but water becomes land, eight cells at a time.
void wipe_all_but_water(std::vector<unsigned char>& cells) {
    unsigned char* const data = cells.data();
    const std::size_t count = cells.size();
    std::size_t at = 0;
    for (; count - at >= 8; at += 8) {
        // 0xFF in each byte that is water, 0 in the others.
        const std::uint64_t water = (zero_bytes(eight_at(data + at) ^ water_bytes) >> 7U) * 0xFFU;
        const std::uint64_t wiped = land_bytes ^ ((land_bytes ^ water_bytes) & water);
        std::memcpy(data + at, &wiped, sizeof wiped);
    }
    for (; at < count; ++at) {
        data[at] = data[at] == '%' ? '%' : '.';
    }
}

void dump_and_wipe(game_setup& setup) {
    // Kept between turns, so that the dump of a grid costs no allocation
    // after the first.
    static std::string dump;
    dump.clear();
    trace::append(dump, "\nCURRENT MAP [", setup.rows, ",", setup.cols, "]:\n");
    map_grid& grid = setup.map;
    const std::size_t width = grid.cells.empty() ? 0 : static_cast<std::size_t>(grid.cols);
    for (std::size_t start = 0; start < grid.cells.size(); start += width) {
        dump.append(reinterpret_cast<const char*>(grid.cells.data() + start), width);
        dump += '\n';
    }
    trace::write_record(trace::trace_file, dump);
    wipe_all_but_water(grid.cells);
}

bool is_object_kind(char kind) {
    return kind == 'w' || kind == 'f' || kind == 'h' || kind == 'a' || kind == 'd';
}

// The end of a field of an object line: its next blank, zero byte or the
// line's end.
std::size_t field_end(std::string_view line, std::size_t start) {
    std::size_t end = start;
    while (end < line.size() && line[end] != ' ' && line[end] != '\0') {
        ++end;
    }
    return end;
}

struct object_line {
    std::int32_t row;
    std::int32_t col;
    unsigned char owner;
};

// Reads the fields of an object line the way the engine's format puts them:
// the row from the line's third byte on, the column after it, the owner byte
// after the third blank. Only bytes of the line itself are read.
bool read_object_line(std::string_view line, object_line& object) {
    std::size_t blanks = 0;
    std::size_t third_blank = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ' && ++blanks == 3) {
            third_blank = i;
        }
    }
    if (blanks < 2) {
        return false;
    }
    const std::size_t row_start = std::min<std::size_t>(2, line.size());
    const std::size_t row_end = field_end(line, row_start);
    const std::size_t col_start = std::min(row_end + 1, line.size());
    const std::size_t col_end = field_end(line, col_start);
    object.row = parse_number(line.substr(row_start, row_end - row_start));
    object.col = parse_number(line.substr(col_start, col_end - col_start));

    object.owner = 255;
    if (blanks >= 3) {
        const std::size_t at = third_blank + 1;
        // A blank there has already become the end of the third field; the
        // line's own newline is the byte that follows its last byte.
        const unsigned char byte = at == line.size() ? '\n' : static_cast<unsigned char>(line[at]);
        object.owner = byte == ' ' ? static_cast<unsigned char>(0) : byte;
    }
    return true;
}

// Reads up to nine digits from `at` on; false when there are none or more.
inline bool read_short_number(std::string_view text, std::size_t& at, std::int32_t& value) {
    const std::size_t last = std::min(text.size(), at + 9);
    const std::size_t first = at;
    std::uint32_t digits = 0;
    for (unsigned digit = 0;
         at < last && (digit = static_cast<unsigned char>(text[at]) - 48U) < 10U; ++at) {
        digits = digits * 10U + digit;
    }
    value = static_cast<std::int32_t>(digits);
    return at > first && !(at < text.size() && is_digit(static_cast<unsigned char>(text[at])));
}

// Reads the object line that starts at `start` of `lines` when it has the
// form that the engine writes, "k row col" or "k row col owner...", with
// numbers of one to nine digits; `end` is then the position of its newline.
// For these lines, this gives what read_object_line gives, in one pass over
// the bytes. Any other line is left to read_object_line.
bool read_plain_object_line(std::string_view lines, std::size_t start, object_line& object,
                            std::size_t& end) {
    if (lines.size() - start < 2 || !is_object_kind(lines[start]) || lines[start + 1] != ' ') {
        return false;
    }
    std::size_t at = start + 2;
    if (!read_short_number(lines, at, object.row) || at == lines.size() || lines[at] != ' ') {
        return false;
    }
    ++at;
    if (!read_short_number(lines, at, object.col) || at == lines.size()) {
        return false;
    }
    if (lines[at] == '\n') {
        object.owner = 255;
        end = at;
        return true;
    }
    // The third blank: the owner is the byte after it, which may be the
    // line's own newline; a blank there reads as 0.
    if (lines[at] != ' ' || lines.size() - at < 2) {
        return false;
    }
    const auto byte = static_cast<unsigned char>(lines[at + 1]);
    object.owner = byte == ' ' ? static_cast<unsigned char>(0) : byte;
    end = at + 1;
    while (end < lines.size() && lines[end] != '\n') {
        ++end;
    }
    return end < lines.size();
}

void put_object(char kind, const object_line& object, game_setup& setup) {
    if (object.row < 0 || object.row >= setup.rows || object.col < 0 || object.col >= setup.cols) {
        return;
    }
    unsigned char& cell = setup.map.at(object.row, object.col);
    // Cell bytes are 8-bit: the sums below wrap modulo 256.
    switch (kind) {
    case 'w':
        cell = '%';
        break;
    case 'f':
        cell = '*';
        break;
    case 'h':
        cell = object.owner;
        break;
    case 'a':
        cell = static_cast<unsigned char>(object.owner + (is_digit(cell) ? 17 : 49));
        break;
    case 'd':
        cell = static_cast<unsigned char>(object.owner + 80);
        break;
    default:
        break;
    }
}

void enter_object(std::string_view line, game_setup& setup) {
    object_line object{};
    if (is_object_kind(line[0]) && read_object_line(line, object)) {
        put_object(line[0], object, setup);
    }
}

// Enters the objects of a turn block's lines, up to a line that begins with
// a zero byte. A last piece without a newline is not a line.
void enter_objects(std::string_view lines, game_setup& setup) {
    std::size_t start = 0;
    while (start < lines.size()) {
        object_line object{};
        std::size_t end = 0;
        if (read_plain_object_line(lines, start, object, end)) {
            put_object(lines[start], object, setup);
            start = end + 1;
            continue;
        }
        end = lines.find('\n', start);
        if (end == std::string_view::npos) {
            return;
        }
        const std::string_view line = lines.substr(start, end - start);
        if (!line.empty()) {
            if (line[0] == '\0') {
                return;
            }
            enter_object(line, setup);
        }
        start = end + 1;
    }
}

// --- turn state -----------------------------------------------------------

// The previous turn's ants by the cells their orders left them on: for each
// cell, the id of the ant of the lowest slot there, the one a walk of the
// list from slot 0 would meet first.
class previous_ants {
public:
    explicit previous_ants(const std::vector<my_ant>& previous) : ids_(previous.size()) {
        for (const my_ant& ant : previous) {
            bool added = false;
            ids_.insert(cell_key(ant.row, ant.col), ant.id, added);
        }
    }

    const std::int32_t* id_at(std::int32_t row, std::int32_t col) const {
        return ids_.find(cell_key(row, col));
    }

private:
    cell_table<std::int32_t> ids_;
};

// The id of the own ant found at (row, col): the id of the first ant of the
// previous turn whose position, as its orders left it, is that cell;
// otherwise a new one.
std::int32_t ant_id(const previous_ants& previous, std::int32_t row, std::int32_t col,
                    std::int32_t& last_ant_id) {
    if (const std::int32_t* id = previous.id_at(row, col)) {
        return *id;
    }
    // Ids wrap instead of overflowing after 2^31 of them; no game gets there.
    last_ant_id = static_cast<std::int32_t>(static_cast<std::uint32_t>(last_ant_id) + 1U);
    return last_ant_id;
}

// The top bit of each of the 8 cells from `cells` on that is neither land
// nor water, tested at once.
std::uint64_t cells_to_list(const unsigned char* cells) {
    const std::uint64_t eight = eight_at(cells);
    return ~(zero_bytes(eight ^ land_bytes) | zero_bytes(eight ^ water_bytes)) & ~low7;
}

// The first of the 8 cells whose top bit `marks` holds, in the order of the
// cells in memory, and `marks` without it.
std::size_t take_first_mark(std::uint64_t& marks) {
    if constexpr (std::endian::native == std::endian::little) {
        const auto bit = static_cast<unsigned>(std::countr_zero(marks));
        marks &= marks - 1U;
        return bit / 8U;
    } else {
        const auto bit = static_cast<unsigned>(std::countl_zero(marks));
        marks &= ~(std::uint64_t{1} << (63U - bit));
        return bit / 8U;
    }
}

void classify_cell(unsigned char& cell, std::int32_t row, std::int32_t col,
                   const previous_ants& previous, turn_state& lists) {
    const auto player = [](int value) { return static_cast<std::int8_t>(value); };
    if (cell == '.' || cell == '?' || cell == '%') {
        return;
    }
    if (cell == '*') {
        lists.food.push_back({row, col});
    } else if (cell == 'a') {
        lists.my_ants.push_back({ant_id(previous, row, col, lists.last_ant_id), row, col});
    } else if (cell == 'A') {
        lists.hills.push_back({row, col, 0});
        lists.my_ants.push_back({ant_id(previous, row, col, lists.last_ant_id), row, col});
    } else if (is_digit(cell)) {
        lists.hills.push_back({row, col, player(cell - '0')});
    } else if (cell >= 0x80) {
        lists.dead_ants.push_back({row, col, player(cell & 0x7F)});
        cell = '!';
    } else if (cell >= 'B' && cell <= 'Z') {
        lists.hills.push_back({row, col, player(cell - 'A')});
        lists.enemy_ants.push_back({row, col, player(cell - 'A')});
    } else {
        lists.enemy_ants.push_back({row, col, player(cell - 'a')});
    }
}

} // namespace

std::int32_t parse_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate toward the sign's own limit so that -2147483648 is exact.
    std::int64_t value = 0;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(int32_min) : int32_max;
    for (; i < text.size() && is_digit(static_cast<unsigned char>(text[i])); ++i) {
        value = std::min(limit, value * 10 + (text[i] - '0'));
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

void _init_ants(std::string_view block, game_setup& setup) {
    for_each_line(block, [&setup](std::string_view line) {
        const std::string_view text = text_of(line);
        if (text == "ready") {
            return false;
        }
        store_setting(text, setup);
        return true;
    });
    write_settings_trace(setup);
}

void _init_map(std::string_view turn_lines, game_setup& setup) {
    if (!setup.map.exists || setup.map.rows != setup.rows || setup.map.cols != setup.cols) {
        make_grid(setup);
    }
    dump_and_wipe(setup);
    enter_objects(turn_lines, setup);
}

void _init_game(game_setup& setup, turn_state& state) {
    // The new lists are built beside the old ones, whose positions carry the
    // ant ids over.
    turn_state next;
    next.last_ant_id = state.last_ant_id;
    map_grid& grid = setup.map;
    const previous_ants previous(state.my_ants);
    // Row by row, column by column, eight cells at a time; most cells hold
    // nothing to list and are passed over without working out where they
    // are.
    const auto width = static_cast<std::size_t>(grid.cols);
    unsigned char* const cells = grid.cells.data();
    const std::size_t count = grid.cells.size();
    const auto list = [&](std::size_t at) {
        classify_cell(cells[at], static_cast<std::int32_t>(at / width),
                      static_cast<std::int32_t>(at % width), previous, next);
    };
    std::size_t first = 0;
    for (; count - first >= 8; first += 8) {
        for (std::uint64_t marks = cells_to_list(cells + first); marks != 0;) {
            list(first + take_first_mark(marks));
        }
    }
    for (; first < count; ++first) {
        if (cells[first] != '.' && cells[first] != '%') {
            list(first);
        }
    }
    // The cells were met in row-major order; the lists hold them the other
    // way round.
    std::reverse(next.my_ants.begin(), next.my_ants.end());
    std::reverse(next.enemy_ants.begin(), next.enemy_ants.end());
    std::reverse(next.food.begin(), next.food.end());
    std::reverse(next.dead_ants.begin(), next.dead_ants.end());
    std::reverse(next.hills.begin(), next.hills.end());
    state = std::move(next);

    trace::record("\nFOUND: a->", state.my_count(), "  e->", state.enemy_count(), "  f->",
                  state.food_count(), "  d->", state.dead_count(), "  h->", state.hill_count(),
                  "\n");
}

} // namespace game
