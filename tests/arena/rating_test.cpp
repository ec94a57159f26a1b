// Ratings from finishing orders and the sequential test of a candidate, on
// small game sets whose answers were worked out by hand.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

#include "rating/ratings.hpp"
#include "rating/sprt.hpp"

namespace arena::test {
namespace {

RankedGame game(std::vector<RankedSeat> seats) {
    return seats;
}

TEST(ArenaRatings, FitHandWorkedGameSets) {
    // Player 0 beats player 1 in three games of four. With the added draw the
    // record is 3.5 of 5, so p = 0.7 and the gap is 400·log10(0.7/0.3) Elo,
    // split evenly around 0. The curvature is h = 5·p(1−p) = 1.05, so the
    // model's variance of each strength is 1 / (4h), in natural units
    // (×400/ln 10 for Elo); the sandwich's is b / (4h²) with the squared
    // surprises b = 3·0.3² + 0.7² + 0.2² = 0.8, which is smaller: the model's
    // is kept.
    {
        const std::vector<RankedGame> games = {game({{0, 1}, {1, 2}}), game({{1, 1}, {0, 2}}),
                                               game({{0, 1}, {1, 2}}), game({{1, 2}, {0, 1}})};
        const std::vector<Rating> ratings = fit_ratings(games, 2);
        ASSERT_EQ(ratings.size(), 2u);
        EXPECT_NEAR(ratings[0].elo, 73.59536, 1e-4);
        EXPECT_NEAR(ratings[1].elo, -73.59536, 1e-4);
        EXPECT_NEAR(ratings[0].interval, 166.13753, 1e-4);
        EXPECT_NEAR(ratings[1].interval, 166.13753, 1e-4);
    }
    // Two three-player games that end 0, 1, 2. By symmetry the ratings are
    // (t, 0, −t), where the fit asks σ(t) + σ(2t) = 5/3 (2.5 points of 3
    // against each of the others, the added draws included): t = 198.919 Elo.
    {
        const std::vector<RankedGame> games = {game({{0, 1}, {1, 2}, {2, 3}}),
                                               game({{2, 3}, {0, 1}, {1, 2}})};
        const std::vector<Rating> ratings = fit_ratings(games, 3);
        EXPECT_NEAR(ratings[0].elo, 198.91916, 1e-4);
        EXPECT_NEAR(ratings[1].elo, 0.0, 1e-6);
        EXPECT_NEAR(ratings[2].elo, -198.91916, 1e-4);
        EXPECT_NEAR(ratings[0].interval, ratings[2].interval, 1e-6);
    }
    // Four equal players in all 24 finishing orders of a four-player game.
    // Every meeting is ½ on average and the ratings are 0. Each pair met 24
    // times (25 with the added draw) at p = ½, so the curvature is
    // 6.25·(4I − 11ᵀ) and the model's variance 0.04·¾ = 0.03. A game's
    // gradient gives its players 1.5, 0.5, −0.5 and −1.5 (their places), which
    // sum to Σ g gᵀ = 10·(4I − 11ᵀ) over the 24 games: the sandwich's variance
    // is 0.064·¾ = 0.048, larger, as one game's meetings go together.
    {
        std::vector<int> order = {0, 1, 2, 3};
        std::vector<RankedGame> games;
        do {
            RankedGame seats;
            for (int place = 0; place < 4; ++place) {
                seats.push_back({order[static_cast<std::size_t>(place)], place + 1});
            }
            games.push_back(seats);
        } while (std::next_permutation(order.begin(), order.end()));
        const std::vector<Rating> ratings = fit_ratings(games, 4);
        for (const Rating& rating : ratings) {
            EXPECT_NEAR(rating.elo, 0.0, 1e-9);
            EXPECT_NEAR(rating.interval, 74.59557, 1e-4) << "the model alone gives 58.97";
        }
    }
    // Equal ranks are draws: two players level in every game rate the same.
    {
        const std::vector<RankedGame> games(3, game({{0, 1}, {1, 1}}));
        const std::vector<Rating> ratings = fit_ratings(games, 2);
        EXPECT_NEAR(ratings[0].elo, 0.0, 1e-9);
        EXPECT_NEAR(ratings[1].elo, 0.0, 1e-9);
    }
    // A player that wins everything stays finite, and so does its interval.
    {
        const std::vector<RankedGame> games(20, game({{0, 1}, {1, 2}}));
        const std::vector<Rating> ratings = fit_ratings(games, 2);
        // 20.5 of 21 points: the gap is 400·log10(20.5/0.5).
        EXPECT_NEAR(ratings[0].elo - ratings[1].elo, 400 * std::log10(41.0), 1e-6);
        EXPECT_TRUE(std::isfinite(ratings[0].interval));
    }
}

TEST(ArenaRatings, IgnoreTheOrderOfGamesAndSeatsAndSelfMeetings) {
    std::mt19937 random(7);
    std::vector<RankedGame> games;
    for (int g = 0; g < 60; ++g) {
        RankedGame seats;
        for (int seat = 0; seat < 4; ++seat) {
            // Player 3 holds two seats in some games; those two do not meet.
            seats.push_back(
                {seat == 3 && g % 3 == 0 ? 3 : (g + seat) % 4, 1 + static_cast<int>(random() % 4)});
        }
        games.push_back(seats);
    }
    const std::vector<Rating> ratings = fit_ratings(games, 4);
    std::vector<RankedGame> shuffled = games;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (RankedGame& seats : shuffled) {
        std::reverse(seats.begin(), seats.end());
    }
    const std::vector<Rating> again = fit_ratings(shuffled, 4);
    double sum = 0;
    for (int p = 0; p < 4; ++p) {
        sum += ratings[static_cast<std::size_t>(p)].elo;
        EXPECT_NEAR(ratings[static_cast<std::size_t>(p)].elo,
                    again[static_cast<std::size_t>(p)].elo, 1e-6);
        EXPECT_NEAR(ratings[static_cast<std::size_t>(p)].interval,
                    again[static_cast<std::size_t>(p)].interval, 1e-6);
    }
    EXPECT_NEAR(sum, 0.0, 1e-6);

    const auto records = pair_records({game({{0, 1}, {1, 2}, {2, 2}, {0, 3}})}, 3);
    // Player 0's seats: first and last; they do not meet each other.
    EXPECT_EQ(records[0][1].meetings, 2);
    EXPECT_DOUBLE_EQ(records[0][1].points, 1.0);
    EXPECT_DOUBLE_EQ(records[1][2].points, 0.5);
    EXPECT_EQ(records[0][0].meetings, 0);
}

PairScores scores_of(int classes, const std::vector<int>& counts) {
    PairScores scores(classes);
    for (std::size_t k = 0; k < counts.size(); ++k) {
        for (int n = 0; n < counts[k]; ++n) {
            scores.add(static_cast<double>(k) / (classes - 1));
        }
    }
    return scores;
}

TEST(ArenaSprt, DecidesHandWorkedSequences) {
    const SprtSettings settings{0, 20, 0.05, 0.05};
    const SprtBounds bounds = sprt_bounds(settings);
    EXPECT_NEAR(bounds.lower, std::log(0.05 / 0.95), 1e-12);
    EXPECT_NEAR(bounds.upper, std::log(0.95 / 0.05), 1e-12);
    const double s1 = expected_score(20);
    // Every pair won: the likeliest distribution of mean s puts s on a win, so
    // each pair adds ln(s1 / s0); 52 pairs stay below 2.944, 53 cross it.
    // Every pair drawn: each adds ln(1 − 2(s1 − ½)); 50 pairs cross −2.944.
    const struct {
        std::vector<int> counts;
        double llr;
        SprtVerdict verdict;
    } cases[] = {
        {{0, 0, 52}, 52 * std::log(s1 / 0.5), SprtVerdict::undecided},
        {{0, 0, 53}, 53 * std::log(s1 / 0.5), SprtVerdict::h1},
        {{0, 49, 0}, 49 * std::log(1 - 2 * (s1 - 0.5)), SprtVerdict::undecided},
        {{0, 50, 0}, 50 * std::log(1 - 2 * (s1 - 0.5)), SprtVerdict::h0},
        {{0, 0, 0}, 0.0, SprtVerdict::undecided},
    };
    for (const auto& c : cases) {
        const double llr = sprt_llr(scores_of(3, c.counts), settings);
        EXPECT_NEAR(llr, c.llr, 2e-3) << c.counts[1] << " draws, " << c.counts[2] << " wins";
        EXPECT_EQ(sprt_verdict(llr, bounds), c.verdict) << llr;
    }
    // 3 losses, 5 draws and 8 wins against H0 = 0 and H1 = 30 Elo: the best
    // trinomial of each mean, found by a direct search over its one free
    // parameter, gives 0.545837. The mirrored counts against the mirrored
    // hypotheses give the same.
    EXPECT_NEAR(sprt_llr(scores_of(3, {3, 5, 8}), {0, 30, 0.05, 0.05}), 0.545837, 1e-3);
    EXPECT_NEAR(sprt_llr(scores_of(3, {8, 5, 3}), {0, -30, 0.05, 0.05}), 0.545837, 1e-3);
    // Five classes: symmetric counts favour neither of two symmetric bounds.
    EXPECT_NEAR(sprt_llr(scores_of(5, {1, 4, 6, 4, 1}), {-10, 10, 0.05, 0.05}), 0.0, 1e-9);
}

TEST(ArenaSprt, EstimatesTheDifferenceWithItsInterval) {
    // One loss, two draws, one win: mean ½, standard error √(0.125 / 4), so
    // the interval is ½ ± 1.96 · 0.17678, or ±296.575 Elo.
    const EloEstimate level = elo_estimate(scores_of(3, {1, 2, 1}));
    EXPECT_NEAR(level.elo, 0.0, 1e-9);
    EXPECT_NEAR(level.low, -296.5753, 1e-3);
    EXPECT_NEAR(level.high, 296.5753, 1e-3);
    // Four pairs of ¾ each: a mean of 0.75 is 400·log10 3 = 190.85 Elo.
    EXPECT_NEAR(elo_estimate(scores_of(5, {0, 0, 0, 4, 0})).elo, 400 * std::log10(3.0), 1e-9);
    EXPECT_TRUE(std::isinf(elo_estimate(scores_of(3, {0, 0, 2})).elo));
    EXPECT_NEAR(elo_of_score(expected_score(-42)), -42, 1e-9);
}

} // namespace
} // namespace arena::test
