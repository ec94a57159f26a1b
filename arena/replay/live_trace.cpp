#include "replay/live_trace.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "util/json_text.hpp"

namespace arena {

namespace {

std::string number_or_null(int value) {
    return value < 0 ? "null" : std::to_string(value);
}

// The standing of a player after a turn: what a page needs to show its row and
// to know when it left, with the answer time of that turn.
void append_standing(std::string& out, const PlayerResult& player, int turn) {
    const auto t = static_cast<std::size_t>(turn);
    const bool answered = t < player.answer_us.size() && player.answer_us[t];
    out += "{\"status\":" + json::quote(status_name(player.status)) +
           ",\"left_turn\":" + (player.left_turn ? std::to_string(*player.left_turn) : "null") +
           ",\"reason\":" + (player.left_turn ? json::quote(player.reason) : std::string("null")) +
           ",\"score\":" + std::to_string(player.score) +
           ",\"rank\":" + std::to_string(player.rank) +
           ",\"ignored_orders\":" + std::to_string(player.ignored_orders) +
           ",\"answer_us\":" + (answered ? std::to_string(player.answer_us[t]->count()) : "null") +
           "}";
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
                     const StderrByPlayer& stderr_lines, std::string_view start_replay)
    : path_(folder / kLiveTraceName),
      file_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644)) {
    if (!file_.valid()) {
        throw std::runtime_error(path_.string() + ": cannot create: " + std::strerror(errno));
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
    }
    // The replay's line breaks only separate its parts (its strings escape
    // theirs), so that without them it is one record.
    std::string record(start_replay);
    record.erase(std::remove(record.begin(), record.end(), '\n'), record.end());
    append(std::move(record));
}

void LiveTrace::add_turn(const World& world, const std::vector<PlayerResult>& players,
                         const StderrByPlayer& stderr_lines) {
    const int turn = world.turn();
    const Geometry& geometry = world.geometry();
    const std::vector<Ant>& ants = world.ants();
    std::string out = "{\"turn\":" + std::to_string(turn) + ",\"scores\":[";
    for (int p = 0; p < world.players(); ++p) {
        out += (p ? "," : "") + std::to_string(world.score(p));
    }
    // Every ant alive before the turn took part in it, also those that died
    // in it (on the cell their move took them to).
    out += "],\"moves\":\"";
    const bool from_cells = moves_show_in_cells(geometry);
    for (std::size_t k = 0; k < live_ants_.size(); ++k) {
        const Ant& ant = ants[live_ants_[k]];
        out += from_cells ? move_letter(geometry, live_cells_[k], ant.cell) : ant.moves.back();
    }
    out += "\",\"died\":[";
    std::size_t kept = 0;
    for (std::size_t k = 0; k < live_ants_.size(); ++k) {
        const std::size_t a = live_ants_[k];
        if (ants[a].alive()) {
            live_cells_[kept] = ants[a].cell;
            live_ants_[kept++] = a;
            continue;
        }
        out += (out.back() == '[' ? "[" : ",[") + std::to_string(a) + "," +
               json::quote(death_cause_name(ants[a].cause)) + "]";
    }
    live_ants_.resize(kept);
    live_cells_.resize(kept);
    out += "],\"born\":[";
    for (std::size_t a = ants_told_; a < ants.size(); ++a) {
        out += (a == ants_told_ ? "[" : ",[") + std::to_string(ants[a].owner) + "," +
               std::to_string(geometry.row_of(ants[a].start_cell)) + "," +
               std::to_string(geometry.col_of(ants[a].start_cell)) + "]";
        live_ants_.push_back(a);
        live_cells_.push_back(ants[a].cell);
    }
    ants_told_ = ants.size();
    const std::vector<Food>& food = world.food();
    out += "],\"gone\":[";
    kept = 0;
    for (const std::size_t f : food_on_map_) {
        if (food[f].gone < 0) {
            food_on_map_[kept++] = f;
            continue;
        }
        out += (out.back() == '[' ? "[" : ",[") + std::to_string(f) + "," +
               std::to_string(food[f].eater) + "]";
    }
    food_on_map_.resize(kept);
    out += "],\"food\":[";
    for (std::size_t f = food_told_; f < food.size(); ++f) {
        out += (f == food_told_ ? "[" : ",[") + std::to_string(geometry.row_of(food[f].cell)) +
               "," + std::to_string(geometry.col_of(food[f].cell)) + "]";
        food_on_map_.push_back(f);
    }
    food_told_ = food.size();
    out += "],\"razed\":[";
    for (std::size_t h = 0; h < world.hills().size(); ++h) {
        const Hill& hill = world.hills()[h];
        if (hill.razed_turn == turn) {
            out += (out.back() == '[' ? "[" : ",[") + std::to_string(h) + "," +
                   number_or_null(hill.razed_by) + "]";
        }
    }
    out += "],\"players\":[";
    for (std::size_t p = 0; p < players.size(); ++p) {
        out += p ? "," : "";
        append_standing(out, players[p], turn);
    }
    out += "],\"stderr\":[";
    stderr_told_.resize(stderr_lines.size());
    for (std::size_t p = 0; p < stderr_lines.size(); ++p) {
        for (std::size_t i = stderr_told_[p]; i < stderr_lines[p].size(); ++i) {
            out += out.back() == '[' ? "[" : ",[";
            out += std::to_string(p) + ",";
            // The same [turn, text] as in the replay, after the player.
            std::string line;
            append_stderr_line(line, stderr_lines[p][i]);
            out.append(line, 1);
        }
        stderr_told_[p] = stderr_lines[p].size();
    }
    out += "]}";
    append(std::move(out));
}

void LiveTrace::finish(const std::string& end_reason) {
    append("{\"end\":" + json::quote(end_reason) + "}");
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
            throw std::runtime_error(
                path_.string() + ": cannot write: " + std::strerror(count < 0 ? errno : ENOSPC));
        }
        written += static_cast<std::size_t>(count);
    }
}

} // namespace arena
