#include "protocol/views.hpp"

#include <algorithm>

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

ViewWriter::ViewWriter(const World& world, int viewradius2)
    : world_(world), view_offsets_(offsets_within(viewradius2, world.geometry())),
      water_sent_(
          static_cast<std::size_t>(world.players()),
          std::vector<unsigned char>(static_cast<std::size_t>(world.geometry().cells()), 0)),
      visible_(static_cast<std::size_t>(world.geometry().cells()), 0) {}

int ViewWriter::relative(int player, int recipient) const {
    return (player - recipient + world_.players()) % world_.players();
}

static void append_cell(std::string& out, char kind, const Geometry& geometry, int cell) {
    out += kind;
    out += ' ';
    out += std::to_string(geometry.row_of(cell));
    out += ' ';
    out += std::to_string(geometry.col_of(cell));
}

std::string ViewWriter::view_lines(int player) {
    const Geometry& geometry = world_.geometry();
    std::fill(visible_.begin(), visible_.end(), 0);
    for (int ant : world_.live_ants()) {
        const Ant& seer = world_.ants()[static_cast<std::size_t>(ant)];
        if (seer.owner != player) {
            continue;
        }
        for (const Offset& offset : view_offsets_) {
            visible_[static_cast<std::size_t>(geometry.shifted(seer.cell, offset))] = 1;
        }
    }
    std::string water;
    std::string food;
    std::string hills;
    std::string ants;
    std::vector<unsigned char>& sent = water_sent_[static_cast<std::size_t>(player)];
    for (int cell = 0; cell < geometry.cells(); ++cell) {
        if (!visible_[static_cast<std::size_t>(cell)]) {
            continue;
        }
        if (world_.water(cell)) {
            if (!sent[static_cast<std::size_t>(cell)]) {
                sent[static_cast<std::size_t>(cell)] = 1;
                append_cell(water, 'w', geometry, cell);
                water += '\n';
            }
            continue;
        }
        if (world_.food_at(cell) >= 0) {
            append_cell(food, 'f', geometry, cell);
            food += '\n';
        }
        const int hill = world_.hill_at(cell);
        if (hill >= 0 && world_.hills()[static_cast<std::size_t>(hill)].standing()) {
            append_cell(hills, 'h', geometry, cell);
            hills += ' ' +
                     std::to_string(
                         relative(world_.hills()[static_cast<std::size_t>(hill)].owner, player)) +
                     '\n';
        }
        const int ant = world_.ant_at(cell);
        if (ant >= 0) {
            append_cell(ants, 'a', geometry, cell);
            ants += ' ' +
                    std::to_string(
                        relative(world_.ants()[static_cast<std::size_t>(ant)].owner, player)) +
                    '\n';
        }
    }
    std::vector<int> deaths = world_.last_deaths();
    std::stable_sort(deaths.begin(), deaths.end(), [&](int a, int b) {
        return world_.ants()[static_cast<std::size_t>(a)].cell <
               world_.ants()[static_cast<std::size_t>(b)].cell;
    });
    std::string dead;
    for (int ant : deaths) {
        const Ant& fallen = world_.ants()[static_cast<std::size_t>(ant)];
        if (visible_[static_cast<std::size_t>(fallen.cell)]) {
            append_cell(dead, 'd', geometry, fallen.cell);
            dead += ' ' + std::to_string(relative(fallen.owner, player)) + '\n';
        }
    }
    return water + food + hills + ants + dead;
}

std::string ViewWriter::turn_block(int player) {
    return "turn " + std::to_string(world_.turn() + 1) + "\n" + view_lines(player) + "go\n";
}

std::string ViewWriter::end_block(int player) {
    std::string block = "end\nplayers " + std::to_string(world_.players()) + "\nscore";
    for (int k = 0; k < world_.players(); ++k) {
        block += ' ' + std::to_string(world_.score((player + k) % world_.players()));
    }
    block += '\n';
    return block + view_lines(player) + "go\n";
}

} // namespace arena
