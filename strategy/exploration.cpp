// Exploration: an ant without a target keeps the heading of an explorer
// record on its cell, or joins one of four groups that walk north, south, east
// and west.

#include <limits>

#include "game/trace.hpp"
#include "strategy/Vorlith.hpp"

namespace vorlith {

// Its first table of 16 slots is allocated before main: a bot that runs out
// of memory there ends before it reads a line, all it could do anyway.
explorer_list explorers; // NOLINT(cert-err58-cpp): see above

namespace {

std::uint64_t key_of(const waypoint& entry) {
    return game::cell_key(entry.row, entry.col);
}

std::size_t slot(std::int32_t index) {
    return static_cast<std::size_t>(index);
}

char group_letter(std::int32_t group) {
    if (group < 0) {
        return 'E';
    }
    constexpr char letters[] = {'N', 'S', 'E', 'W'};
    return letters[group < 3 ? group : 3];
}

} // namespace

std::int32_t explorer_list::first_on(game::position cell) const {
    const std::int32_t* first = first_on_cell_.find(game::cell_key(cell.row, cell.col));
    return first == nullptr ? -1 : *first;
}

// Puts the entry into the chain of the entries on its cell, which is kept in
// index order, so that the chain's head is the entry a lookup finds.
void explorer_list::link(std::int32_t index) {
    bool created = false;
    std::int32_t& head = first_on_cell_.insert(key_of(entries_[slot(index)]), index, created);
    if (created) {
        next_on_cell_[slot(index)] = -1;
        return;
    }
    if (index < head) {
        next_on_cell_[slot(index)] = head;
        head = index;
        return;
    }
    std::int32_t before = head;
    while (next_on_cell_[slot(before)] >= 0 && next_on_cell_[slot(before)] < index) {
        before = next_on_cell_[slot(before)];
    }
    next_on_cell_[slot(index)] = next_on_cell_[slot(before)];
    next_on_cell_[slot(before)] = index;
}

void explorer_list::unlink(std::int32_t index) {
    const std::uint64_t key = key_of(entries_[slot(index)]);
    std::int32_t& head = *first_on_cell_.find(key);
    const std::int32_t next = next_on_cell_[slot(index)];
    if (head == index) {
        if (next < 0) {
            first_on_cell_.erase(key);
        } else {
            head = next;
        }
        return;
    }
    std::int32_t before = head;
    while (next_on_cell_[slot(before)] != index) {
        before = next_on_cell_[slot(before)];
    }
    next_on_cell_[slot(before)] = next;
}

void explorer_list::move(std::int32_t index, game::position cell) {
    unlink(index);
    entries_[slot(index)].row = cell.row;
    entries_[slot(index)].col = cell.col;
    link(index);
}

std::int32_t explorer_list::add(const waypoint& entry) {
    const auto index = static_cast<std::int32_t>(entries_.size());
    entries_.push_back(entry);
    next_on_cell_.push_back(-1);
    link(index);
    return index;
}

void explorer_list::clear() {
    first_on_cell_.clear();
    entries_.clear();
    next_on_cell_.clear();
}

char explore_grouped(const game::turn_state& state, std::int32_t ant_index) {
    const game::my_ant& ant = state.my_ants[static_cast<std::size_t>(ant_index)];
    if (const std::int32_t index = explorers.first_on({ant.row, ant.col}); index >= 0) {
        const waypoint& entry = explorers[slot(index)];
        game::trace::record("\nturn ", turn, " - a(", ant_index, ")[", entry.row, ",", entry.col,
                            "]: explorer[", index, "] -> ", entry.dir);
        return entry.dir;
    }
    // With fewer than four ants there are no groups; the lowest index marks
    // that, and such ants walk east.
    const std::int32_t group_size = state.my_count() / 4;
    const std::int32_t group =
        group_size >= 1 ? ant_index / group_size : std::numeric_limits<std::int32_t>::min();
    game::trace::record("\nturn ", turn, " - a(", ant_index, "): group size = ", group_size,
                        " direc = ", group);
    return group_letter(group);
}

void update_explorers(game::position before, char dir, game::position after) {
    if (const std::int32_t index = explorers.first_on(before); index >= 0) {
        // A record keeps the heading it was made with.
        explorers.move(index, after);
        game::trace::record("\nturn ", turn, " - Explorer FOUND e(", index, "): [", before.row, ",",
                            before.col, "]->[", after.row, ",", after.col, "]");
        return;
    }
    const std::int32_t index = explorers.add({after.row, after.col, dir});
    const waypoint& entry = explorers[slot(index)];
    game::trace::record("\nturn ", turn, " - Explorer SAVED e(", index, "): [", entry.row, ",",
                        entry.col, "] - ", entry.dir);
}

} // namespace vorlith
