// Whole games made up from a seed; see game_stream.hpp.

#include "tests/robustness/game_stream.hpp"

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace robustness {

namespace {

using Cell = std::pair<int, int>;

// Builds the text of one game in text_, drawing every random choice from random_. The constructor
// places hills and water, then write adds the settings, the turns and the end block. Draws come
// from one sequence, so adding, dropping or moving one changes all that follows for the same seed.
// An instance serves for one write: a second call would go on from the used generator and water
// position.
class GameWriter {
public:
    explicit GameWriter(const GameShape& shape) : shape_(shape), random_(shape.seed) {
        own_hill_ = {shape.rows / 4, shape.cols / 4};
        enemy_hill_ = {3 * shape.rows / 4, 3 * shape.cols / 4};
        // A 24 x 24 map gets 576 / 40 = 14 tries; one that hits a hill is dropped, not repeated.
        for (int i = 0; i < shape.rows * shape.cols / 40; ++i) {
            const Cell spot = random_cell();
            if (spot != own_hill_ && spot != enemy_hill_) {
                water_.push_back(spot);
            }
        }
    }

    std::string write() {
        text_ = "turn 0\nloadtime 3000\nturntime 500\nrows " + std::to_string(shape_.rows) +
                "\ncols " + std::to_string(shape_.cols) + "\nturns " +
                std::to_string(shape_.turns) +
                "\nviewradius2 77\nattackradius2 5\nspawnradius2 1\nplayer_seed 7\nready\n";
        for (int turn = 1; turn <= shape_.turns; ++turn) {
            text_ += "turn " + std::to_string(turn) + "\n";
            write_turn(turn);
            text_ += "go\n";
        }
        text_ += "end\nplayers 2\nscore 3 1\n";
        // The end block carries one more state, numbered after the last turn, so the turn-based
        // rules in write_turn apply to it too.
        write_turn(shape_.turns + 1);
        text_ += "go\n";
        return text_;
    }

private:
    Cell random_cell() { return {uniform(0, shape_.rows - 1), uniform(0, shape_.cols - 1)}; }
    int uniform(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }

    // Ants stay within a few cells of their hill, so that both players meet
    // food, each other and the hills.
    Cell near(Cell centre, int reach) {
        // Adding the map size before the modulo wraps negative results: on 24 rows, row 6 with
        // offset -8 gives 22. The reach must not exceed the centre plus the size, or the result
        // could be negative.
        return {(centre.first + uniform(-reach, reach) + shape_.rows) % shape_.rows,
                (centre.second + uniform(-reach, reach) + shape_.cols) % shape_.cols};
    }

    void line(char kind, Cell at) {
        text_ += kind;
        text_ += ' ' + std::to_string(at.first) + ' ' + std::to_string(at.second) + '\n';
    }
    void line(char kind, Cell at, int owner) {
        text_ += kind;
        text_ += ' ' + std::to_string(at.first) + ' ' + std::to_string(at.second) + ' ' +
                 std::to_string(owner) + '\n';
    }

    void write_turn(int turn) {
        // Water is reported once, a little each turn, as it comes into view.
        for (int i = 0; i < 4 && next_water_ < water_.size(); ++i) {
            line('w', water_[next_water_++]);
        }
        const int food = uniform(0, 4);
        for (int i = 0; i < food; ++i) {
            line('f', near(i % 2 == 0 ? own_hill_ : enemy_hill_, 8));
        }
        line('h', own_hill_, 0);
        // With 100 turns the enemy hill is listed through turn 74 and left out from turn 75 on,
        // the end block included.
        if (turn < shape_.turns * 3 / 4) {
            line('h', enemy_hill_, 1);
        }
        // The number of own ants grows by one every three turns: with a limit of 12 it is reached
        // at turn 33, as 1 + 33 / 3 = 12.
        const int own = std::min(shape_.own_ants, 1 + turn / 3);
        // Shared by both players, so no two live ants stand on one cell. A draw that hits a taken
        // cell is skipped, which makes the counts upper limits.
        std::set<Cell> taken;
        for (int i = 0; i < own; ++i) {
            const Cell at = near(own_hill_, 4 + turn / 10);
            if (taken.insert(at).second) {
                line('a', at, 0);
            }
        }
        for (int i = 0; i < std::min(shape_.enemy_ants, 1 + turn / 4); ++i) {
            const Cell at = near(enemy_hill_, 4 + turn / 8);
            if (taken.insert(at).second) {
                line('a', at, 1);
            }
        }
        if (turn % 7 == 0) {
            line('d', near(own_hill_, 6), uniform(0, 1));
        }
    }

    GameShape shape_;
    std::mt19937 random_;
    Cell own_hill_;
    Cell enemy_hill_;
    std::vector<Cell> water_;
    std::size_t next_water_ = 0;
    std::string text_;
};

} // namespace

std::string game_stream(const GameShape& shape) {
    return GameWriter(shape).write();
}

// A newline that already follows a carriage return gets a second one, so the input should have
// plain newlines.
std::string with_crlf(const std::string& text) {
    std::string crlf;
    // Reserves room for one newline in eight characters; text with shorter lines still works, at
    // the cost of a reallocation.
    crlf.reserve(text.size() + text.size() / 8);
    for (const char byte : text) {
        if (byte == '\n') {
            crlf += '\r';
        }
        crlf += byte;
    }
    return crlf;
}

} // namespace robustness
