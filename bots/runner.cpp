// The sample bots' game loop; see runner.hpp.

#include "runner.hpp"

#include <iostream>
#include <memory>

namespace bots {

// Drives one bot from block to block. Settings build the map memory and an order book that refers
// to it; each turn then updates the memory, resets the book from it, lets the bot play and writes
// the orders before "go".
int run_bot(Bot& bot, std::istream& in, std::ostream& out, std::ostream& errors) {
    ProtocolReader reader(in, errors);
    std::unique_ptr<MapMemory> map;
    std::unique_ptr<OrderBook> orders;
    try {
        for (;;) {
            Block block = reader.next();
            switch (block.kind) {
            case Block::Kind::Settings:
                map = std::make_unique<MapMemory>(block.settings);
                orders = std::make_unique<OrderBook>(*map);
                bot.start(*map);
                break;
            case Block::Kind::Turn:
                if (!map) {
                    throw ProtocolError("turn " + std::to_string(block.turn) +
                                        " came before the settings");
                }
                map->update(block.view);
                orders->begin_turn();
                bot.play_turn(*map, *orders);
                orders->write(out);
                break;
            case Block::Kind::End:
            case Block::Kind::EndOfInput:
                return 0;
            }
            // std::endl flushes, so the reply goes out before the loop blocks on the next read.
            out << "go" << std::endl;
        }
    } catch (const ProtocolError& error) {
        errors << error.what() << '\n';
        return 2;
    }
}

int run_bot_on_stdio(Bot& bot) {
    std::ios::sync_with_stdio(false);
    // Untied, reading std::cin no longer flushes std::cout, which leaves that to run_bot().
    std::cin.tie(nullptr);
    return run_bot(bot, std::cin, std::cout, std::cerr);
}

} // namespace bots
