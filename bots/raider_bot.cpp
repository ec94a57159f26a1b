// The hill raider: every ant heads for the nearest enemy hill it knows of;
// ants that cannot reach one go for enemy ants, then for food, and lacking
// all three they explore, since hills must be found before they are raided.

#include <optional>
#include <vector>

#include "bfs.hpp"
#include "runner.hpp"
#include "steering.hpp"

namespace {

class RaiderBot final : public bots::Bot {
public:
    void start(const bots::MapMemory& map) override { bfs_.emplace(map); }

    void play_turn(const bots::MapMemory& map, bots::OrderBook& orders) override {
        std::vector<int> pending = map.own_ants();
        const std::vector<int> explore = bots::exploration_targets(map);
        for (const std::vector<int>* targets :
             {&map.enemy_hills(), &map.enemy_ants(), &map.food(), &explore}) {
            if (pending.empty()) {
                break;
            }
            if (!targets->empty()) {
                bfs_->run(*targets);
                pending = bots::step_towards_sources(*bfs_, pending, orders);
            }
        }
    }

private:
    std::optional<bots::Bfs> bfs_;
};

} // namespace

int main() {
    RaiderBot bot;
    return bots::run_bot_on_stdio(bot);
}
