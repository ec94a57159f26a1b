// The food gatherer: each food in view is claimed by the nearest free ant,
// which steps towards it; the other ants head for the nearest unseen cell.

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

#include "bfs.hpp"
#include "runner.hpp"
#include "steering.hpp"

namespace {

// An ant that could go for a food, and the steps that bring it nearer.
struct Claim {
    int distance;
    std::size_t food;
    int ant;
    bots::DirectionMask steps;

    friend bool operator<(const Claim& a, const Claim& b) {
        return std::tie(a.distance, a.food, a.ant) < std::tie(b.distance, b.food, b.ant);
    }
};

class GathererBot final : public bots::Bot {
public:
    void start(const bots::MapMemory& map) override {
        bfs_.emplace(map);
        // Food is only seen within view radius of some ant; a search twice
        // that deep finds the near ants even around water, and keeps the cost
        // of each food's search small.
        const int view_radius = static_cast<int>(std::sqrt(map.settings().viewradius2));
        food_search_depth_ = 2 * (view_radius + 1);
    }

    void play_turn(const bots::MapMemory& map, bots::OrderBook& orders) override {
        std::vector<int> idle = send_ants_to_food(map, orders);
        const std::vector<int> targets = bots::exploration_targets(map);
        bfs_->run(targets);
        bots::step_towards_sources(*bfs_, idle, orders);
    }

private:
    // Pairs foods and ants nearest first, each food and each ant used once.
    // Returns the ants left without a food.
    std::vector<int> send_ants_to_food(const bots::MapMemory& map, bots::OrderBook& orders) {
        const std::vector<Claim> claims = food_claims(map);
        std::vector<bool> food_taken(map.food().size(), false);
        std::vector<bool> ant_busy(map.own_ants().size(), false);
        for (const Claim& claim : claims) {
            const auto slot = static_cast<std::size_t>(map.own_ant_slot(claim.ant));
            if (food_taken[claim.food] || ant_busy[slot]) {
                continue;
            }
            // An ant on the food stays; one whose steps are all blocked leaves
            // the food to the next nearest ant.
            if (claim.distance == 0 || orders.move_any(claim.ant, claim.steps)) {
                food_taken[claim.food] = true;
                ant_busy[slot] = true;
            }
        }
        std::vector<int> idle;
        for (std::size_t slot = 0; slot < ant_busy.size(); ++slot) {
            if (!ant_busy[slot]) {
                idle.push_back(map.own_ants()[slot]);
            }
        }
        return idle;
    }

    std::vector<Claim> food_claims(const bots::MapMemory& map) {
        std::vector<Claim> claims;
        const std::vector<int>& food = map.food();
        for (std::size_t i = 0; i < food.size(); ++i) {
            const int source = food[i];
            bfs_->run(std::span(&source, 1), food_search_depth_, [&](int cell, int distance) {
                if (map.own_ant_slot(cell) >= 0) {
                    claims.push_back({distance, i, cell, bfs_->downhill(cell)});
                }
            });
        }
        std::sort(claims.begin(), claims.end());
        return claims;
    }

    std::optional<bots::Bfs> bfs_;
    int food_search_depth_ = 0;
};

} // namespace

int main() {
    GathererBot bot;
    return bots::run_bot_on_stdio(bot);
}
