// The live trace of a watched game; see live_trace.hpp.

#include "replay/live_trace.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "replay/drawings.hpp"
#include "util/errno_text.hpp"
#include "util/error.hpp"
#include "util/json_writer.hpp"

namespace arena {

namespace {

// The standing of a player after a turn: what a page needs to show its row and
// to know when it left, with the answer time of that turn.
void write_standing(json::Writer& out, const PlayerResult& player, int turn) {
    const auto t = static_cast<std::size_t>(turn);
    write_standing_members(out.begin_object(), player)
        .member("answer_us",
                t < player.answer_us.size() ? player.answer_us[t] : std::optional<Micros>())
        .end_object();
}

// The letter of the move that took an ant from one cell to the next. Read
// from the cells, which lie together in the world's ants, rather than from
// each ant's own string of moves, which would cost a cache miss per live ant
// and turn. Only a map of at least 3 x 3 tells every move by its cells.
bool moves_show_in_cells(const Geometry& geometry) {
    return geometry.rows() >= 3 && geometry.cols() >= 3;
}

char move_letter(const Geometry& geometry, int from, int to) {
    if (from == to) {
        return '-';
    }
    const int dr = geometry.row_of(to) - geometry.row_of(from);
    const int dc = geometry.col_of(to) - geometry.col_of(from);
    if (dc == 0) {
        return dr == 1 || dr == 1 - geometry.rows() ? 's' : 'n';
    }
    return dc == 1 || dc == 1 - geometry.cols() ? 'e' : 'w';
}

} // namespace

LiveTrace::LiveTrace(const std::filesystem::path& folder, const World& world,
                     const std::vector<PlayerResult>& players, const StderrByPlayer& stderr_lines,
                     std::string_view start_replay)
    : path_(folder / kLiveTraceName), geometry_(world.geometry()),
      file_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644)) {
    if (!file_.valid()) {
        throw Error::system(path_.string() + ": cannot create: " + errno_text(errno));
    }
    for (std::size_t a = 0; a < world.ants().size(); ++a) {
        if (world.ants()[a].alive()) {
            live_ants_.push_back(a);
            live_cells_.push_back(world.ants()[a].cell);
        }
    }
    for (std::size_t f = 0; f < world.food().size(); ++f) {
        if (world.food()[f].gone < 0) {
            food_on_map_.push_back(f);
        }
    }
    ants_told_ = world.ants().size();
    food_told_ = world.food().size();
    for (const std::span<const StderrLine> lines : stderr_lines) {
        stderr_told_.push_back(lines.size());
        // The drawings of the lines so far are in the first record.
        std::string told;
        json::Writer unused(told);
        drawings_.emplace_back(world.geometry()).write(unused.begin_array(), lines);
    }
    for (const PlayerResult& player : players) {
        ignored_told_.push_back(player.ignored.size());
    }
    // The replay's line breaks only separate its parts (its strings escape
    // theirs), so that without them it is one record.
    std::string record(start_replay);
    record.erase(std::remove(record.begin(), record.end(), '\n'), record.end());
    append(std::move(record));
}

void LiveTrace::add_turn(const World& world, const std::vector<PlayerResult>& players,
                         const StderrByPlayer& stderr_lines) {
    std::string record;
    json::Writer out(record);
    out.begin_object().member("turn", world.turn());
    out.key("scores").begin_array();
    for (int p = 0; p < world.players(); ++p) {
        out.value(world.score(p));
    }
    out.end_array();
    write_moves(out, world);
    write_ant_changes(out, world);
    write_food_changes(out, world);
    out.key("razed").begin_array();
    for (std::size_t h = 0; h < world.hills().size(); ++h) {
        const Hill& hill = world.hills()[h];
        if (hill.razed_turn == world.turn()) {
            out.begin_array().value(h).value(json::unless_negative(hill.razed_by)).end_array();
        }
    }
    out.end_array();
    out.key("players").begin_array();
    for (const PlayerResult& player : players) {
        write_standing(out, player, world.turn());
    }
    out.end_array();
    write_new_ignored(out, players);
    write_new_stderr(out, stderr_lines);
    out.end_object();
    append(std::move(record));
}

// Every ant alive before the turn took part in it, also those that died in it
// (on the cell their move took them to): one letter each.
void LiveTrace::write_moves(json::Writer& out, const World& world) {
    const Geometry& geometry = world.geometry();
    const std::vector<Ant>& ants = world.ants();
    const bool from_cells = moves_show_in_cells(geometry);
    letters_.clear();
    for (std::size_t k = 0; k < live_ants_.size(); ++k) {
        const Ant& ant = ants[live_ants_[k]];
        letters_ += from_cells ? move_letter(geometry, live_cells_[k], ant.cell) : ant.moves.back();
    }
    out.member("moves", letters_);
}

// The ants that died in the turn and those born in it; what is told of the
// live ants follows.
void LiveTrace::write_ant_changes(json::Writer& out, const World& world) {
    const Geometry& geometry = world.geometry();
    const std::vector<Ant>& ants = world.ants();
    out.key("died").begin_array();
    std::size_t kept = 0;
    for (std::size_t k = 0; k < live_ants_.size(); ++k) {
        const std::size_t a = live_ants_[k];
        if (ants[a].alive()) {
            live_cells_[kept] = ants[a].cell;
            live_ants_[kept++] = a;
            continue;
        }
        out.begin_array().value(a).value(death_cause_name(ants[a].cause)).end_array();
    }
    live_ants_.resize(kept);
    live_cells_.resize(kept);
    out.end_array();
    out.key("born").begin_array();
    for (std::size_t a = ants_told_; a < ants.size(); ++a) {
        out.begin_array()
            .value(ants[a].owner)
            .value(geometry.row_of(ants[a].start_cell))
            .value(geometry.col_of(ants[a].start_cell))
            .end_array();
        live_ants_.push_back(a);
        live_cells_.push_back(ants[a].cell);
    }
    ants_told_ = ants.size();
    out.end_array();
}

// The food gathered or destroyed in the turn and the food placed in it.
void LiveTrace::write_food_changes(json::Writer& out, const World& world) {
    const Geometry& geometry = world.geometry();
    const std::vector<Food>& food = world.food();
    out.key("gone").begin_array();
    std::size_t kept = 0;
    for (const std::size_t f : food_on_map_) {
        if (food[f].gone < 0) {
            food_on_map_[kept++] = f;
            continue;
        }
        out.begin_array().value(f).value(food[f].eater).end_array();
    }
    food_on_map_.resize(kept);
    out.end_array();
    out.key("food").begin_array();
    for (std::size_t f = food_told_; f < food.size(); ++f) {
        out.begin_array()
            .value(geometry.row_of(food[f].cell))
            .value(geometry.col_of(food[f].cell))
            .end_array();
        food_on_map_.push_back(f);
    }
    food_told_ = food.size();
    out.end_array();
}

// The standard error lines that came since the last record, each as the
// replay holds it after the player: [player, turn, text]; then the drawings
// among them likewise.
void LiveTrace::write_new_stderr(json::Writer& out, const StderrByPlayer& stderr_lines) {
    stderr_told_.resize(stderr_lines.size());
    drawings_.resize(stderr_lines.size(), DrawingReader(geometry_));
    out.key("stderr").begin_array();
    for (std::size_t p = 0; p < stderr_lines.size(); ++p) {
        for (const StderrLine& line : stderr_lines[p].subspan(stderr_told_[p])) {
            out.begin_array().value(p).value(line.turn).value(utf8_text(line.text)).end_array();
        }
    }
    out.end_array();
    out.key("draw").begin_array();
    for (std::size_t p = 0; p < stderr_lines.size(); ++p) {
        drawings_[p].write(out, stderr_lines[p].subspan(stderr_told_[p]), p);
        stderr_told_[p] = stderr_lines[p].size();
    }
    out.end_array();
}

// The orders ignored since the last record, each as the replay holds it after
// the player: [player, turn, line, reason], or [player, turn, null, count].
void LiveTrace::write_new_ignored(json::Writer& out, const std::vector<PlayerResult>& players) {
    ignored_told_.resize(players.size());
    out.key("ignored").begin_array();
    for (std::size_t p = 0; p < players.size(); ++p) {
        const std::vector<IgnoredOrder>& ignored = players[p].ignored;
        for (std::size_t i = ignored_told_[p]; i < ignored.size(); ++i) {
            write_ignored_order(out.begin_array().value(p), ignored[i]).end_array();
        }
        ignored_told_[p] = ignored.size();
    }
    out.end_array();
}

void LiveTrace::finish(const std::string& end_reason) {
    std::string record;
    json::Writer(record).begin_object().member("end", end_reason).end_object();
    append(std::move(record));
    file_.reset();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void LiveTrace::append(std::string record) {
    record += '\n';
    // One write per record, so that a reader never meets half of one unless
    // the disk fills; a short write is finished, and a reader only ever takes
    // whole lines.
    std::size_t written = 0;
    while (written < record.size()) {
        const ssize_t count =
            ::write(file_.get(), record.data() + written, record.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            throw Error::system(path_.string() +
                                ": cannot write: " + errno_text(count < 0 ? errno : ENOSPC));
        }
        written += static_cast<std::size_t>(count);
    }
}

} // namespace arena
