// The benchmark's simulated world; see world.hpp.

#include "bench/world.hpp"

#include <charconv>
#include <stdexcept>

namespace bench {

// Builds a random grid world from a scenario, writes it out as text blocks and updates it from the
// bot's answers. The constructor lays water, hills, ants and food in that order; after that a turn
// is one turn_block call followed by one apply_orders call with the same number. Positions are
// kept twice, in lists and in per-cell tables, and each move, birth or death has to change both.
// All random choices draw from one generator, so adding, dropping or reordering a draw changes
// everything placed or moved after it.
std::uint64_t Rng::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

namespace {

// Writes one line such as "a 3 7 0". A negative player, the default, leaves the fourth field out,
// as for water and food; player 0 is the bot and is written.
void append_object(std::string& out, char kind, std::int32_t row, std::int32_t col,
                   std::int32_t player = -1) {
    out += kind;
    out += ' ';
    out += std::to_string(row);
    out += ' ';
    out += std::to_string(col);
    if (player >= 0) {
        out += ' ';
        out += std::to_string(player);
    }
    out += '\n';
}

// Reads a whole non-negative decimal number; false for anything else.
bool read_count(std::string_view text, std::int64_t& value) {
    // from_chars skips no blanks and stops at the first character that doesn't fit, so the end
    // pointer has to be checked too: "12x" parses as 12 but is refused. The value may have been
    // overwritten even when the result is false.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           value >= 0;
}

} // namespace

World::World(const Scenario& chosen) : s_(chosen), rng_(chosen.seed) {
    // The number of opponents, players - 1, is a divisor when enemy hills and ants are dealt out
    // below, so it must not be zero.
    if (s_.rows < 2 || s_.cols < 2 || s_.players < 2 || s_.players > 10 || s_.hills < 1) {
        throw std::invalid_argument(s_.name + ": needs at least 2 rows and 2 columns, 2 to 10 "
                                              "players and one hill per player");
    }
    const std::size_t cells = static_cast<std::size_t>(s_.rows) * static_cast<std::size_t>(s_.cols);
    water_.assign(cells, 0);
    ant_at_.assign(cells, none);
    own_index_.assign(cells, -1);
    food_at_.assign(cells, 0);
    hill_at_.assign(cells, 0);
    place_water();

    // A positive enemy_hills is the total for all opponents; otherwise each has as many hills as
    // the bot, so 4 players with 1 hill give 3.
    const std::int64_t enemy_hills =
        s_.enemy_hills > 0 ? s_.enemy_hills : static_cast<std::int64_t>(s_.players - 1) * s_.hills;
    // The last two terms leave room for ants that change_own_count adds later.
    const std::int64_t objects =
        s_.hills + enemy_hills + s_.own_ants + s_.enemy_ants + s_.food + s_.own_ants / 10 + 2;
    std::int64_t land = 0;
    for (const unsigned char w : water_) {
        land += w == 0 ? 1 : 0;
    }
    // Integer form of "more than nine tenths of the land". The default scenario has 360 land cells
    // and 37 objects, and 370 is well below 3240.
    if (objects * 10 > land * 9) {
        throw std::invalid_argument(s_.name + ": " + std::to_string(objects) +
                                    " objects do not fit on " + std::to_string(land) +
                                    " land cells");
    }
    const auto place_hill = [this](std::int32_t player) {
        const CellPos at = random_free_land();
        hill_at_[index(at)] = 1;
        hills_.push_back({at, player, true});
    };
    if (s_.enemy_hills > 0) {
        for (std::int32_t h = 0; h < s_.hills; ++h) {
            place_hill(0);
        }
        // Deals hills to the opponents in turn: with 4 players, five hills go to players 1, 2, 3,
        // 1, 2.
        for (std::int32_t h = 0; h < s_.enemy_hills; ++h) {
            place_hill(1 + h % (s_.players - 1));
        }
    } else {
        for (std::int32_t player = 0; player < s_.players; ++player) {
            for (std::int32_t h = 0; h < s_.hills; ++h) {
                place_hill(player);
            }
        }
    }
    for (std::int32_t i = 0; i < s_.own_ants; ++i) {
        const CellPos at = random_free_land();
        // The size before push_back is the slot the ant is about to get; carry_out relies on this
        // link from cell to list entry.
        own_index_[index(at)] = static_cast<std::int32_t>(own_.size());
        ant_at_[index(at)] = own_ant;
        own_.push_back(at);
    }
    for (std::int32_t i = 0; i < s_.enemy_ants; ++i) {
        const CellPos at = random_free_land();
        ant_at_[index(at)] = enemy_ant;
        enemies_.push_back(at);
        enemy_player_.push_back(1 + i % (s_.players - 1));
    }
    for (std::int32_t i = 0; i < s_.food; ++i) {
        const CellPos at = random_free_land();
        food_at_[index(at)] = 1;
        food_.push_back(at);
    }
}

// Hills count as taken even without an ant on them, so random placement never puts food or a new
// ant on a hill.
bool World::is_free_land(CellPos p) const {
    const std::size_t i = index(p);
    return water_[i] == 0 && ant_at_[i] == none && food_at_[i] == 0 && hill_at_[i] == 0;
}

// The grid wraps at its edges: with 20 rows, 'N' from row 0 leads to row 19. Any other letter
// returns the same cell, which callers then find occupied by the moving ant itself, so it stays
// put.
World::CellPos World::step(CellPos p, char dir) const {
    switch (dir) {
    case 'N':
        return {p.row == 0 ? s_.rows - 1 : p.row - 1, p.col};
    case 'S':
        return {p.row == s_.rows - 1 ? 0 : p.row + 1, p.col};
    case 'E':
        return {p.row, p.col == s_.cols - 1 ? 0 : p.col + 1};
    case 'W':
        return {p.row, p.col == 0 ? s_.cols - 1 : p.col - 1};
    default:
        return p;
    }
}

World::CellPos World::random_free_land() {
    // The constructor made sure that at least a tenth of the land stays free,
    // so this ends quickly.
    for (;;) {
        // Braces guarantee that the row is drawn before the column; function arguments would leave
        // that order open and the world might differ between compilers.
        const CellPos p{static_cast<std::int32_t>(rng_.below(static_cast<std::uint32_t>(s_.rows))),
                        static_cast<std::int32_t>(rng_.below(static_cast<std::uint32_t>(s_.cols)))};
        if (is_free_land(p)) {
            return p;
        }
    }
}

void World::place_water() {
    // Blobs grown by short random walks, so that ants meet water on their way
    // and the bot's redraw around it is exercised.
    const std::size_t target = water_.size() * static_cast<std::size_t>(s_.water_percent) / 100U;
    std::size_t placed = 0;
    constexpr char dirs[] = {'N', 'S', 'E', 'W'};
    while (placed < target) {
        CellPos p{static_cast<std::int32_t>(rng_.below(static_cast<std::uint32_t>(s_.rows))),
                  static_cast<std::int32_t>(rng_.below(static_cast<std::uint32_t>(s_.cols)))};
        const std::uint32_t length = 1 + rng_.below(8);
        // Checking the target here as well ends a walk in the middle, so the water count is met
        // exactly.
        for (std::uint32_t k = 0; k < length && placed < target; ++k) {
            // A walk may cross water that is already there; only newly flooded cells count.
            if (water_[index(p)] == 0) {
                water_[index(p)] = 1;
                ++placed;
            }
            p = step(p, dirs[rng_.below(4)]);
        }
    }
}

std::string World::settings_block() const {
    std::string out = "turn 0\nloadtime 3000\nturntime 500\n";
    out += "rows " + std::to_string(s_.rows) + "\n";
    out += "cols " + std::to_string(s_.cols) + "\n";
    out += "turns " + std::to_string(s_.turns) + "\n";
    out += "viewradius2 77\nattackradius2 5\nspawnradius2 1\n";
    out += "player_seed " + std::to_string(s_.seed) + "\n";
    out += "ready\n";
    return out;
}

// Call it once per turn: it empties the list of dead ants, so a second call for the same turn
// would no longer report them.
std::string World::turn_block(std::int32_t number) {
    std::string out = "turn " + std::to_string(number) + "\n";
    if (number == 1) {
        // Water is sent once, the first time it is seen; the bot keeps it.
        for (std::int32_t row = 0; row < s_.rows; ++row) {
            for (std::int32_t col = 0; col < s_.cols; ++col) {
                if (water_[index({row, col})] != 0) {
                    append_object(out, 'w', row, col);
                }
            }
        }
    }
    // With a value of 50, turn 49 hides the enemy hills and turn 50 shows them.
    const bool enemy_hills_in_sight = s_.enemy_hills_from > 0 && number >= s_.enemy_hills_from;
    // Hills come before ants, so that an ant on a hill is seen standing on it.
    for (const Hill& h : hills_) {
        if (h.standing && (h.player == 0 || enemy_hills_in_sight)) {
            append_object(out, 'h', h.at.row, h.at.col, h.player);
        }
    }
    for (const CellPos& f : food_) {
        append_object(out, 'f', f.row, f.col);
    }
    for (const CellPos& a : own_) {
        append_object(out, 'a', a.row, a.col, 0);
    }
    for (std::size_t i = 0; i < enemies_.size(); ++i) {
        append_object(out, 'a', enemies_[i].row, enemies_[i].col, enemy_player_[i]);
    }
    // These ants died at the end of the previous apply_orders call, so a death in turn 10 is
    // reported in the block of turn 11.
    for (const CellPos& d : dead_) {
        append_object(out, 'd', d.row, d.col, 0);
    }
    dead_.clear();
    out += "go\n";
    return out;
}

void World::carry_out(std::string_view line) {
    // "O row col D"
    if (line.size() < 7 || line[0] != 'O' || line[1] != ' ') {
        return;
    }
    // The search starts behind the blank after 'O'. In "O 12 7 N" blank is 4 and last is 6, which
    // gives row "12" and column "7".
    const std::size_t blank = line.find(' ', 2);
    const std::size_t last = line.rfind(' ');
    // Exactly one character must follow the last blank, so a line ending in a carriage return is
    // ignored.
    if (blank == std::string_view::npos || last <= blank || last + 2 != line.size()) {
        return;
    }
    std::int64_t row = 0;
    std::int64_t col = 0;
    // The numbers are compared with the grid size while still 64 bits wide; only then are the
    // narrowing casts and the table lookups below within range.
    if (!read_count(line.substr(2, blank - 2), row) ||
        !read_count(line.substr(blank + 1, last - blank - 1), col) || row >= s_.rows ||
        col >= s_.cols) {
        return;
    }
    const CellPos from{static_cast<std::int32_t>(row), static_cast<std::int32_t>(col)};
    const std::int32_t ant = own_index_[index(from)];
    if (ant < 0) {
        return;
    }
    const CellPos to = step(from, line.back());
    const std::size_t target = index(to);
    // Orders take effect one by one, so an ant may enter a cell that an earlier line vacated, but
    // not one that a later line would vacate.
    if (water_[target] != 0 || ant_at_[target] != none) {
        return;
    }
    // The occupant table, the index table and the list change together; the ant keeps its slot in
    // own_.
    ant_at_[index(from)] = none;
    own_index_[index(from)] = -1;
    ant_at_[target] = own_ant;
    own_index_[target] = ant;
    own_[static_cast<std::size_t>(ant)] = to;
    ++carried_out_;
}

void World::move_enemies() {
    constexpr char dirs[] = {'N', 'S', 'E', 'W', '-'};
    for (CellPos& enemy : enemies_) {
        // The fifth choice, '-', means standing still. The draw happens even if the move turns out
        // to be blocked, so each enemy uses one number per turn.
        const CellPos to = step(enemy, dirs[rng_.below(5)]);
        const std::size_t target = index(to);
        if (water_[target] != 0 || ant_at_[target] != none) {
            continue;
        }
        ant_at_[index(enemy)] = none;
        ant_at_[target] = enemy_ant;
        enemy = to;
    }
}

void World::eat_food() {
    for (CellPos& f : food_) {
        // Any occupant eats, enemy ants included.
        if (ant_at_[index(f)] == none) {
            continue;
        }
        food_at_[index(f)] = 0;
        // The food entry is reused for the new place, so the amount of food stays constant.
        f = random_free_land();
        food_at_[index(f)] = 1;
    }
}

void World::raze_hills() {
    for (Hill& h : hills_) {
        if (h.standing && h.player != 0 && ant_at_[index(h.at)] == own_ant) {
            // The cell keeps its mark in hill_at_, so nothing is placed at random on a razed hill
            // either.
            h.standing = false;
        }
    }
}

void World::change_own_count(std::int32_t number) {
    if (s_.change_every <= 0 || number % s_.change_every != 0) {
        return;
    }
    // With change_every at 5, turn 5 adds an ant, turn 10 removes one, turn 15 adds one. An empty
    // list gets an ant in either case, so back() below always has an element.
    if ((number / s_.change_every) % 2 == 1 || own_.empty()) {
        const CellPos at = random_free_land();
        own_index_[index(at)] = static_cast<std::int32_t>(own_.size());
        ant_at_[index(at)] = own_ant;
        own_.push_back(at);
        return;
    }
    // Removing the last ant leaves the slots of all others, and so their entries in own_index_,
    // unchanged.
    const CellPos gone = own_.back();
    own_.pop_back();
    ant_at_[index(gone)] = none;
    own_index_[index(gone)] = -1;
    dead_.push_back(gone);
}

void World::apply_orders(std::string_view answer, std::int32_t number) {
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        // The last line may lack its newline; start then passes the end and the loop stops.
        if (end == std::string_view::npos) {
            end = answer.size();
        }
        carry_out(answer.substr(start, end - start));
        start = end + 1;
    }
    // Food and hills are judged after both sides have moved. The count changes last, so an ant
    // born now can't eat or raze before the next turn, while one that dies now still has.
    move_enemies();
    eat_food();
    raze_hills();
    change_own_count(number);
}

Scenario parse_scenario(std::string_view text) {
    Scenario s;
    const std::size_t colon = text.find(':');
    // Without a colon the whole text is the name and all settings keep their defaults.
    s.name = std::string(text.substr(0, colon));
    if (s.name.empty()) {
        throw std::invalid_argument("scenario \"" + std::string(text) + "\" has no name");
    }
    std::string_view rest =
        colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // A trailing comma leaves nothing to read and is accepted, but an empty item between two
        // commas is refused below. If a key is repeated, the last value wins.
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const std::size_t equals = item.find('=');
        const std::string_view key = item.substr(0, equals);
        std::int64_t value = 0;
        // The upper limit keeps the value within 32 bits for the cast below; it applies to the
        // seed as well.
        if (equals == std::string_view::npos || !read_count(item.substr(equals + 1), value) ||
            value > 100000000) {
            throw std::invalid_argument("scenario " + s.name + ": \"" + std::string(item) +
                                        "\" is not key=count");
        }
        const auto v = static_cast<std::int32_t>(value);
        if (key == "rows") {
            s.rows = v;
        } else if (key == "cols") {
            s.cols = v;
        } else if (key == "ants") {
            s.own_ants = v;
        } else if (key == "enemies") {
            s.enemy_ants = v;
        } else if (key == "food") {
            s.food = v;
        } else if (key == "water") {
            s.water_percent = v;
        } else if (key == "hills") {
            s.hills = v;
        } else if (key == "enemy_hills") {
            s.enemy_hills = v;
        } else if (key == "players") {
            s.players = v;
        } else if (key == "turns") {
            s.turns = v;
        } else if (key == "change") {
            s.change_every = v;
        } else if (key == "enemy_hills_from") {
            s.enemy_hills_from = v;
        } else if (key == "seed") {
            s.seed = static_cast<std::uint64_t>(value);
        } else {
            throw std::invalid_argument("scenario " + s.name + ": unknown key \"" +
                                        std::string(key) + "\"");
        }
    }
    // place_water loops until its target is met, so the share has to leave enough dry cells for
    // random picks to succeed.
    if (s.water_percent > 60) {
        throw std::invalid_argument("scenario " + s.name + ": water above 60 percent");
    }
    return s;
}

} // namespace bench
