// The random mover: every ant takes a random step that is legal and free, and
// stays only when it has none.

#include <array>
#include <random>
#include <utility>

#include "runner.hpp"

namespace {

// The generator is built with its default seed and seeded again by start()
// with the game's seed for this player, before any draw.
// NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): see above
class RandomBot final : public bots::Bot {
public:
    void start(const bots::MapMemory& map) override { rng_.seed(map.settings().player_seed); }

    void play_turn(const bots::MapMemory& map, bots::OrderBook& orders) override {
        for (int ant : map.own_ants()) {
            for (bots::Direction d : shuffled_directions()) {
                if (orders.move(ant, d)) {
                    break;
                }
            }
        }
    }

private:
    // The engine's output is fully defined by the standard, unlike the
    // library's distributions, so the same seed plays the same game whichever
    // library the bot was built with.
    std::array<bots::Direction, 4> shuffled_directions() {
        std::array<bots::Direction, 4> directions = bots::kDirections;
        for (std::size_t i = directions.size() - 1; i > 0; --i) {
            std::swap(directions[i], directions[rng_() % (i + 1)]);
        }
        return directions;
    }

    std::mt19937_64 rng_;
};

} // namespace

int main() {
    RandomBot bot;
    return bots::run_bot_on_stdio(bot);
}
