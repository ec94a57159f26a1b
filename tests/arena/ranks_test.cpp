// Ranks: by score, then by how long a player stayed in the game.
#include <gtest/gtest.h>

#include "result/result.hpp"

namespace arena::test {
namespace {

struct Standing {
    int score;
    std::optional<int> left_turn; // none: in the game at the end
};

TEST(ArenaRanks, EqualScoresArePartedByHowLongEachPlayerStayed) {
    const std::optional<int> stayed;
    const struct {
        std::vector<Standing> players;
        std::vector<int> ranks;
    } cases[] = {
        {{{3, stayed}, {3, stayed}, {1, stayed}}, {1, 1, 3}}, {{{1, 1}, {1, stayed}}, {2, 1}},
        {{{1, 3}, {1, 7}, {1, stayed}}, {3, 2, 1}},           {{{2, 0}, {1, stayed}}, {1, 2}},
        {{{1, 4}, {0, stayed}, {1, 4}}, {1, 3, 1}},           {{{1, 0}, {1, 0}}, {1, 1}},
    };
    for (const auto& test : cases) {
        std::vector<PlayerResult> players;
        for (const Standing& standing : test.players) {
            PlayerResult player;
            player.score = standing.score;
            player.left_turn = standing.left_turn;
            players.push_back(player);
        }
        EXPECT_EQ(ranks_of(players), test.ranks) << ::testing::PrintToString(test.ranks);
    }
}

} // namespace
} // namespace arena::test
