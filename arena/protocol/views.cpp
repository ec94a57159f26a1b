// The settings block and the players' views; see views.hpp.

#include "protocol/views.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "map/map.hpp"
#include "util/rng.hpp"

namespace arena {

std::int32_t player_seed(std::uint32_t game_seed, int player) {
    return static_cast<std::int32_t>(mix_seed(game_seed, static_cast<std::uint64_t>(player) + 1) &
                                     0x7FFFFFFF);
}

std::string settings_block(const Settings& settings, int rows, int cols, std::int32_t seed) {
    std::string block = "turn 0\n";
    block += "loadtime " + std::to_string(settings.loadtime_ms) + "\n";
    block += "turntime " + std::to_string(settings.turntime_ms) + "\n";
    block += "rows " + std::to_string(rows) + "\n";
    block += "cols " + std::to_string(cols) + "\n";
    block += "turns " + std::to_string(settings.turns) + "\n";
    block += "viewradius2 " + std::to_string(settings.viewradius2) + "\n";
    block += "attackradius2 " + std::to_string(settings.attackradius2) + "\n";
    block += "spawnradius2 " + std::to_string(settings.spawnradius2) + "\n";
    block += "player_seed " + std::to_string(seed) + "\n";
    block += "ready\n";
    return block;
}

namespace {

// Gives the row and column of cells visited in increasing order, moving on
// row by row, so that no line costs a division.
class RowCursor {
public:
    explicit RowCursor(int cols) : cols_(cols), next_row_start_(cols) {}

    void move_to(int cell) {
        while (cell >= next_row_start_) {
            ++row_;
            row_start_ = next_row_start_;
            next_row_start_ += cols_;
        }
        col_ = cell - row_start_;
    }
    int row() const { return row_; }
    int col() const { return col_; }

private:
    int cols_;
    int row_ = 0;
    int row_start_ = 0;
    int next_row_start_;
    int col_ = 0;
};

// The length of the longest decimal text of the numbers from 0 below bound.
constexpr std::size_t digits_below(int bound) {
    std::size_t digits = 1;
    for (int number = bound - 1; number >= 10; number /= 10) {
        ++digits;
    }
    return digits;
}

// A view line is its kind and three numbers, each after a blank, and the
// newline. Its numbers are a row, a column and a player, each below the
// largest map side or the number of players, so that the longest line fits.
constexpr std::size_t kViewLineBuffer = 32;
static_assert(1 + 3 * (1 + digits_below(std::max(kMaxMapSide, kMaxPlayers))) + 1 <=
              kViewLineBuffer);

// Appends "kind row col\n", or "kind row col player\n" for a player of 0 or
// more, with the numbers' texts made once per game.
void append_line(std::string& out, const std::vector<std::string>& numbers, char kind,
                 const RowCursor& at, int player = -1) {
    char line[kViewLineBuffer];
    std::size_t length = 0;
    const auto put = [&](const std::string& text) {
        line[length++] = ' ';
        std::copy(text.begin(), text.end(), line + length);
        length += text.size();
    };
    line[length++] = kind;
    put(numbers[static_cast<std::size_t>(at.row())]);
    put(numbers[static_cast<std::size_t>(at.col())]);
    if (player >= 0) {
        put(numbers[static_cast<std::size_t>(player)]);
    }
    line[length++] = '\n';
    out.append(line, length);
}

// Sets count bytes from start to 1. Most runs of a view are short, so the
// common lengths take a few overlapping stores instead of a call.
[[gnu::always_inline]] inline void fill_run(unsigned char* start, std::size_t count) {
    static constexpr unsigned char ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    if (count >= 16 && count <= 32) {
        std::memcpy(start, ones, 16);
        std::memcpy(start + count - 16, ones, 16);
    } else if (count >= 8 && count < 16) {
        std::memcpy(start, ones, 8);
        std::memcpy(start + count - 8, ones, 8);
    } else if (count < 8) {
        for (std::size_t i = 0; i < count; ++i) {
            start[i] = 1;
        }
    } else {
        std::memset(start, 1, count);
    }
}

// Whether any of the eight bytes at a and at b are set in both.
bool any_in_both(const unsigned char* a, const unsigned char* b) {
    std::uint64_t left;
    std::uint64_t right;
    std::memcpy(&left, a, sizeof left);
    std::memcpy(&right, b, sizeof right);
    return (left & right) != 0;
}

} // namespace

ViewWriter::ViewWriter(const World& world, int viewradius2)
    : world_(world), view_spans_(spans_within(viewradius2, world.geometry())),
      visible_(static_cast<std::size_t>(world.geometry().cells()), 0) {
    const int largest =
        std::max({world.geometry().rows(), world.geometry().cols(), world.players()});
    for (int number = 0; number < largest; ++number) {
        number_texts_.push_back(std::to_string(number));
    }
    const int cols = world.geometry().cols();
    for (const RowSpan& span : view_spans_) {
        view_runs_.push_back({static_cast<std::ptrdiff_t>(span.dr) * cols + span.dc_low,
                              static_cast<std::size_t>(span.dc_high - span.dc_low + 1)});
        view_reach_ = std::max({view_reach_, std::abs(span.dr), -span.dc_low, span.dc_high});
    }
    for (int player = 0; player < world.players(); ++player) {
        std::vector<unsigned char> water(visible_.size());
        for (std::size_t cell = 0; cell < water.size(); ++cell) {
            water[cell] = world.water(static_cast<int>(cell)) ? 1 : 0;
        }
        water_unsent_.push_back(std::move(water));
    }
    for (int hill = 0; hill < static_cast<int>(world.hills().size()); ++hill) {
        hills_by_cell_.push_back(hill);
    }
    std::stable_sort(hills_by_cell_.begin(), hills_by_cell_.end(), [&](int a, int b) {
        return world.hills()[static_cast<std::size_t>(a)].cell <
               world.hills()[static_cast<std::size_t>(b)].cell;
    });
}

// Marks the view disk around (row, col): one run of columns per row, or two
// where the disk crosses the map's edge.
void ViewWriter::mark_disk(int row, int col) {
    const int rows = world_.geometry().rows();
    const int cols = world_.geometry().cols();
    unsigned char* const cells = visible_.data();
    if (row >= view_reach_ && row < rows - view_reach_ && col >= view_reach_ &&
        col < cols - view_reach_) {
        unsigned char* const centre = cells + static_cast<std::ptrdiff_t>(row) * cols + col;
        for (const Run& run : view_runs_) {
            fill_run(centre + run.start, run.length);
        }
        return;
    }
    for (const RowSpan& span : view_spans_) {
        int r = row + span.dr;
        if (r < 0) {
            r += rows;
        } else if (r >= rows) {
            r -= rows;
        }
        unsigned char* const line = cells + static_cast<std::ptrdiff_t>(r) * cols;
        int low = col + span.dc_low;
        int high = col + span.dc_high;
        // A disk across the map's edge continues at the row's other end.
        if (low < 0) {
            const int wrapped = -low;
            fill_run(line + cols - wrapped, static_cast<std::size_t>(wrapped));
            low = 0;
        }
        if (high >= cols) {
            const int wrapped = high - cols + 1;
            fill_run(line, static_cast<std::size_t>(wrapped));
            high = cols - 1;
        }
        const int inside = high - low + 1;
        fill_run(line + low, static_cast<std::size_t>(inside));
    }
}

void ViewWriter::mark_visible(int player) {
    std::fill(visible_.begin(), visible_.end(), 0);
    RowCursor cursor(world_.geometry().cols());
    for (int ant : world_.live_ants()) {
        const Ant& seer = world_.ants()[static_cast<std::size_t>(ant)];
        if (seer.owner != player) {
            continue;
        }
        cursor.move_to(seer.cell);
        mark_disk(cursor.row(), cursor.col());
    }
}

// Food, hills and ants are shown on land cells in view.
bool ViewWriter::shows(int cell) const {
    return visible_[static_cast<std::size_t>(cell)] && !world_.water(cell);
}

// Water cells in view that were not sent yet, found eight cells at a time
// since most of the map has none.
void ViewWriter::append_water(std::string& out, int player) {
    std::vector<unsigned char>& unsent = water_unsent_[static_cast<std::size_t>(player)];
    const std::size_t cells = visible_.size();
    RowCursor cursor(world_.geometry().cols());
    for (std::size_t block = 0; block < cells; block += 8) {
        const std::size_t end = std::min(block + 8, cells);
        if (end - block == 8 && !any_in_both(&visible_[block], &unsent[block])) {
            continue;
        }
        for (std::size_t cell = block; cell < end; ++cell) {
            if (visible_[cell] & unsent[cell]) {
                unsent[cell] = 0;
                cursor.move_to(static_cast<int>(cell));
                append_line(out, number_texts_, 'w', cursor);
            }
        }
    }
}

void ViewWriter::append_food(std::string& out) {
    in_view_.clear();
    for (int item : world_.food_on_map()) {
        const int cell = world_.food()[static_cast<std::size_t>(item)].cell;
        if (world_.food_at(cell) == item && shows(cell)) {
            in_view_.push_back(cell);
        }
    }
    std::sort(in_view_.begin(), in_view_.end());
    RowCursor cursor(world_.geometry().cols());
    for (int cell : in_view_) {
        cursor.move_to(cell);
        append_line(out, number_texts_, 'f', cursor);
    }
}

void ViewWriter::append_hills(std::string& out, const std::vector<int>& relative) {
    RowCursor cursor(world_.geometry().cols());
    for (int index : hills_by_cell_) {
        const Hill& hill = world_.hills()[static_cast<std::size_t>(index)];
        if (hill.standing() && world_.hill_at(hill.cell) == index && shows(hill.cell)) {
            cursor.move_to(hill.cell);
            append_line(out, number_texts_, 'h', cursor,
                        relative[static_cast<std::size_t>(hill.owner)]);
        }
    }
}

void ViewWriter::append_ants(std::string& out, const std::vector<int>& relative) {
    RowCursor cursor(world_.geometry().cols());
    for (int index : world_.live_ants()) {
        const Ant& ant = world_.ants()[static_cast<std::size_t>(index)];
        if (shows(ant.cell)) {
            cursor.move_to(ant.cell);
            append_line(out, number_texts_, 'a', cursor,
                        relative[static_cast<std::size_t>(ant.owner)]);
        }
    }
}

// The ants that died in the last resolution, by cell; several may share one.
void ViewWriter::append_dead(std::string& out, const std::vector<int>& relative) {
    in_view_.clear();
    for (int ant : world_.last_deaths()) {
        if (visible_[static_cast<std::size_t>(world_.ants()[static_cast<std::size_t>(ant)].cell)]) {
            in_view_.push_back(ant);
        }
    }
    std::stable_sort(in_view_.begin(), in_view_.end(), [&](int a, int b) {
        return world_.ants()[static_cast<std::size_t>(a)].cell <
               world_.ants()[static_cast<std::size_t>(b)].cell;
    });
    RowCursor cursor(world_.geometry().cols());
    for (int index : in_view_) {
        const Ant& fallen = world_.ants()[static_cast<std::size_t>(index)];
        cursor.move_to(fallen.cell);
        append_line(out, number_texts_, 'd', cursor,
                    relative[static_cast<std::size_t>(fallen.owner)]);
    }
}

void ViewWriter::append_view_lines(std::string& out, int player) {
    const int players = world_.players();
    std::vector<int> relative(static_cast<std::size_t>(players));
    for (int owner = 0; owner < players; ++owner) {
        relative[static_cast<std::size_t>(owner)] = (owner - player + players) % players;
    }
    mark_visible(player);
    append_water(out, player);
    append_food(out);
    append_hills(out, relative);
    append_ants(out, relative);
    append_dead(out, relative);
}

std::string ViewWriter::turn_block(int player) {
    std::string block = "turn " + std::to_string(world_.turn() + 1) + "\n";
    append_view_lines(block, player);
    block += "go\n";
    return block;
}

std::string ViewWriter::end_block(int player) {
    std::string block = "end\nplayers " + std::to_string(world_.players()) + "\nscore";
    for (int k = 0; k < world_.players(); ++k) {
        block += ' ' + std::to_string(world_.score((player + k) % world_.players()));
    }
    block += '\n';
    append_view_lines(block, player);
    block += "go\n";
    return block;
}

} // namespace arena
