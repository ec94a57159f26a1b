// Feeds arbitrary bytes to the arena as bots' answers: every line goes
// through the answer parser, the orders it yields are checked against a small
// game's state, and every round of "go" lines resolves a turn. No line may
// crash the parser or the rules, and every refused line has a reason.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "config/settings.hpp"
#include "core/orders.hpp"
#include "core/world.hpp"
#include "map/map.hpp"
#include "protocol/orders.hpp"

namespace {

// Two players with ants next to each other, water, food and hills, so that
// orders can move ants into water, onto each other and into battles.
constexpr std::string_view small_map = "rows 6\n"
                                       "cols 8\n"
                                       "players 2\n"
                                       "m A.a%..*.\n"
                                       "m .ab%....\n"
                                       "m ..b.%...\n"
                                       "m *.......\n"
                                       "m ....%.B.\n"
                                       "m ...*..b.\n";

void fail(const char* what) {
    std::fprintf(stderr, "arena orders fuzz: %s\n", what);
    std::abort();
}

// An order that parsed must read the same when written out again.
void check_order(const arena::OrderLine& order) {
    const std::string line = "o " + std::to_string(order.row) + " " + std::to_string(order.col) +
                             " " + arena::direction_letter(order.direction);
    const arena::ParsedLine again = arena::parse_answer_line(line);
    const auto* same = std::get_if<arena::OrderLine>(&again);
    if (same == nullptr || same->row != order.row || same->col != order.col ||
        same->direction != order.direction) {
        fail("an order does not read back the same");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const arena::MapData map = arena::parse_map(small_map, "small.map");
    std::string_view input(reinterpret_cast<const char*>(data), size);
    arena::World world(map, arena::Settings{});
    std::optional<arena::OrderSheet> sheet(std::in_place, world);
    int player = 0;
    // A bounded number of turns keeps every input quick.
    int turns_left = 200;
    while (!input.empty() && turns_left > 0) {
        const std::size_t newline = input.find('\n');
        const std::string_view line = input.substr(0, newline);
        input.remove_prefix(newline == std::string_view::npos ? input.size() : newline + 1);

        const arena::ParsedLine parsed = arena::parse_answer_line(line);
        if (const auto* order = std::get_if<arena::OrderLine>(&parsed)) {
            check_order(*order);
            if (const auto reason = sheet->add(player, order->row, order->col, order->direction)) {
                if (reason->empty()) {
                    fail("an ignored order without a reason");
                }
            }
        } else if (const auto* bad = std::get_if<arena::BadLine>(&parsed)) {
            if (bad->reason.empty()) {
                fail("a refused line without a reason");
            }
        } else if (std::holds_alternative<arena::GoLine>(parsed)) {
            player = (player + 1) % world.players();
            if (player == 0) {
                world.resolve(sheet->moves());
                sheet.emplace(world);
                --turns_left;
            }
        }
    }
    return 0;
}
