// Feeds arbitrary bytes to the arena's map loader as the text of a map file.
// A refused map must say where and what is wrong; an accepted one must keep
// the rules of a map and read back the same from its own file text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "map/map.hpp"

namespace {

// Runs one input through the map loader and checks whichever way it ends. A refusal must carry a
// well-formed message; an accepted map must pass check_map(), then survive being formatted and
// parsed again without change. Any broken rule ends in fail(), which aborts so that the fuzzer
// records the input.
constexpr std::string_view source = "fuzz.map";

void fail(const char* what, std::string_view detail = {}) {
    // A string_view need not end in a null byte, so its length is passed as the precision.
    std::fprintf(stderr, "arena map fuzz: %s %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

// "fuzz.map:<line>: <what>", with a line number of at least 1.
void check_message(std::string_view message) {
    const std::string prefix = std::string(source) + ":";
    if (!message.starts_with(prefix)) {
        fail("message without the file name:", message);
    }
    const std::string_view rest = message.substr(prefix.size());
    // For "fuzz.map:12: bad row" the rest is "12: bad row", the colon is at 2 and the line is
    // "12". Without a colon, substr() takes the whole rest and the npos test below refuses it.
    const std::size_t colon = rest.find(": ");
    const std::string_view line = rest.substr(0, colon);
    if (colon == std::string_view::npos || line.empty() ||
        line.find_first_not_of("0123456789") != std::string_view::npos || line[0] == '0' ||
        colon + 2 == rest.size()) {
        fail("message without a line number and a reason:", message);
    }
}

// A template because hills, ants and food are separate types that share row and col.
template <typename Item> bool on_map(const Item& item, const arena::MapData& map) {
    return item.row >= 0 && item.row < map.rows && item.col >= 0 && item.col < map.cols;
}

void check_map(const arena::MapData& map) {
    if (map.rows < 1 || map.rows > arena::kMaxMapSide || map.cols < 1 ||
        map.cols > arena::kMaxMapSide || map.players < arena::kMinPlayers ||
        map.players > arena::kMaxPlayers) {
        fail("accepted a map with a size or player count out of range");
    }
    if (map.water.size() !=
        static_cast<std::size_t>(map.rows) * static_cast<std::size_t>(map.cols)) {
        fail("water grid of the wrong size");
    }
    // Sized by the player count, so the range check above has to come first. Likewise each owner
    // is checked before it is used as an index.
    std::vector<bool> has_hill(static_cast<std::size_t>(map.players), false);
    for (const arena::MapHill& hill : map.hills) {
        if (!on_map(hill, map) || hill.owner < 0 || hill.owner >= map.players) {
            fail("hill off the map or of no player");
        }
        has_hill[static_cast<std::size_t>(hill.owner)] = true;
    }
    for (const arena::MapAnt& ant : map.ants) {
        if (!on_map(ant, map) || ant.owner < 0 || ant.owner >= map.players) {
            fail("ant off the map or of no player");
        }
    }
    for (const arena::MapCell& food : map.food) {
        if (!on_map(food, map)) {
            fail("food off the map");
        }
    }
    for (const bool hill : has_hill) {
        if (!hill) {
            fail("accepted a map with a player without a hill");
        }
    }
}

bool same_map(const arena::MapData& a, const arena::MapData& b) {
    const auto same_cells = [](const auto& x, const auto& y) {
        if (x.size() != y.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i].row != y[i].row || x[i].col != y[i].col) {
                return false;
            }
        }
        return true;
    };
    // Does not compare sizes, so it must run after same_cells() has found them equal, as the &&
    // chain below ensures.
    const auto same_owners = [](const auto& x, const auto& y) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i].owner != y[i].owner) {
                return false;
            }
        }
        return true;
    };
    // Lists are compared item by item, so the same hills in another order count as a difference.
    return a.rows == b.rows && a.cols == b.cols && a.players == b.players && a.water == b.water &&
           same_cells(a.hills, b.hills) && same_owners(a.hills, b.hills) &&
           same_cells(a.ants, b.ants) && same_owners(a.ants, b.ants) && same_cells(a.food, b.food);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    arena::MapData map;
    try {
        map = arena::parse_map(text, source);
    } catch (const arena::MapError& error) {
        // Refusing the input is a normal result, as long as the message is well formed.
        check_message(error.what());
        return 0;
    }
    check_map(map);
    // The map's own file text must be a valid map that reads back the same.
    const std::string again = arena::format_map(map);
    // Has its own try block because a MapError here is a failure, unlike one from the first parse.
    try {
        if (!same_map(map, arena::parse_map(again, source))) {
            fail("the formatted map reads back differently:\n", again);
        }
    } catch (const arena::MapError& error) {
        fail("the formatted map is refused:", error.what());
    }
    return 0;
}
