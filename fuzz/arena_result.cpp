// Feeds arbitrary bytes to the arena's result reader as the text of a
// result.json from another machine. A refused file must be named in the
// message; an accepted one must hold values in their ranges and read back the
// same from the text the arena writes for it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "map/map.hpp"
#include "result/result_json.hpp"

namespace {

constexpr std::string_view source = "fuzz/result.json";

void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "arena result fuzz: %s %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

void check_result(const arena::GameResult& result) {
    const int seats = static_cast<int>(result.players.size());
    if (seats < arena::kMinPlayers || seats > arena::kMaxPlayers || result.turns < 0) {
        fail("accepted a result with a seat count or turn count out of range");
    }
    for (const arena::PlayerResult& player : result.players) {
        if (player.rank < 1 || player.rank > seats || player.ants < 0 || player.hills < 0 ||
            player.ignored_orders < 0 ||
            (player.left_turn && (*player.left_turn < 0 || *player.left_turn > result.turns))) {
            fail("accepted a player with a field out of range");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    arena::GameResult result;
    try {
        result = arena::parse_result_json(text, std::string(source));
    } catch (const std::runtime_error& error) {
        const std::string_view message = error.what();
        if (!message.starts_with(std::string(source) + ": ") ||
            message.size() <= source.size() + 2) {
            fail("message without the file name and a reason:", message);
        }
        return 0;
    }
    check_result(result);
    const std::string again = arena::result_json(result);
    try {
        if (arena::result_json(arena::parse_result_json(again, std::string(source))) != again) {
            fail("the written result reads back differently:\n", again);
        }
    } catch (const std::runtime_error& error) {
        fail("the written result is refused:", error.what());
    }
    return 0;
}
