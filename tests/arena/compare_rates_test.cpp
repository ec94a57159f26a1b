// The error rates of a comparison, measured on simulated games: thousands of
// comparisons of deterministic bots, whose every game follows from its map,
// seed and seats, played through the comparison's own pairs, scores and
// stopping rule. A comparison that plays the same games twice counts their
// luck twice, and its rates show it.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <numeric>

#include "rating/sprt.hpp"
#include "tests/arena/fixtures.hpp"
#include "tournament/compare.hpp"
#include "util/rng.hpp"

namespace arena::test {
namespace {

// FNV-1a over some bytes, to key a game by what it is.
std::uint64_t key_of(std::uint64_t hash, const std::string& bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Bots of fixed strengths (Elo) that draw no random numbers: a game's
// finishing order is a function of its map, seed and seats, so a game
// played again ends as it did. Each seat's performance is its strength plus
// Gumbel noise, which orders the seats as a Plackett–Luce model with weights
// 10^(strength / 400): two bots meet as s(D) says. Two-player games are level
// a share of the time.
class SimulatedWorld {
public:
    SimulatedWorld(std::uint64_t salt, std::map<std::string, double> strengths, double level_share)
        : salt_(salt), strengths_(std::move(strengths)), level_share_(level_share) {}

    GameResult play(const PlannedGame& game) const {
        std::uint64_t key = key_of(14695981039346656037ull ^ salt_, game.map);
        key = mix_seed(key, game.seed);
        for (const std::string& bot : game.seats) {
            key = key_of(key, bot + "\n");
        }
        Rng rng(key);
        GameResult result;
        result.players.resize(game.seats.size());
        if (game.seats.size() == 2 && rng.unit() < level_share_) {
            result.players[0].rank = result.players[1].rank = 1;
            return result;
        }
        std::vector<double> performance;
        for (const std::string& bot : game.seats) {
            const double gumbel = -std::log(-std::log(std::max(rng.unit(), 1e-300)));
            performance.push_back(strengths_.at(bot) * std::log(10.0) / 400 + gumbel);
        }
        for (std::size_t p = 0; p < performance.size(); ++p) {
            result.players[p].rank = 1 + static_cast<int>(std::count_if(
                                             performance.begin(), performance.end(),
                                             [&](double other) { return other > performance[p]; }));
        }
        return result;
    }

private:
    std::uint64_t salt_;
    std::map<std::string, double> strengths_;
    double level_share_;
};

// The chance of each finishing place of the first of the weights under the
// Plackett–Luce model, over every finishing order.
std::vector<double> place_shares(const std::vector<double>& weights) {
    std::vector<std::size_t> order(weights.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> shares(weights.size(), 0);
    do {
        double chance = 1;
        double left = std::accumulate(weights.begin(), weights.end(), 0.0);
        for (std::size_t i : order) {
            chance *= weights[i] / left;
            left -= weights[i];
        }
        shares[static_cast<std::size_t>(std::find(order.begin(), order.end(), 0) -
                                        order.begin())] += chance;
    } while (std::next_permutation(order.begin(), order.end()));
    return shares;
}

// The expected score of a pair with opponents: the candidate's place in its
// game against the baseline's in the other, 1 better, ½ level, 0 worse.
double expected_pair_score(double candidate, double baseline,
                           const std::vector<double>& opponents) {
    const auto shares_of = [&](double strength) {
        std::vector<double> weights = {std::pow(10.0, strength / 400)};
        for (double opponent : opponents) {
            weights.push_back(std::pow(10.0, opponent / 400));
        }
        return place_shares(weights);
    };
    const std::vector<double> mine = shares_of(candidate);
    const std::vector<double> theirs = shares_of(baseline);
    double score = 0;
    for (std::size_t a = 0; a < mine.size(); ++a) {
        for (std::size_t b = 0; b < theirs.size(); ++b) {
            score += mine[a] * theirs[b] * (a < b ? 1.0 : a == b ? 0.5 : 0.0);
        }
    }
    return score;
}

// The candidate's strength that gives pairs the expected score of elo.
double strength_for(double elo, const std::vector<double>& opponents, double level_share) {
    const double target = expected_score(elo);
    if (opponents.empty()) {
        // Level games score ½; the rest must make up the difference.
        return elo_of_score((target - level_share / 2) / (1 - level_share));
    }
    double low = -1000;
    double high = 1000;
    for (int step = 0; step < 100; ++step) {
        const double middle = (low + high) / 2;
        (expected_pair_score(middle, 0, opponents) < target ? low : high) = middle;
    }
    return (low + high) / 2;
}

PlanMap fake_map(const std::string& file, int players) {
    PlanMap map;
    map.file = file;
    map.players = players;
    return map;
}

struct Rates {
    double h0 = 0;
    double h1 = 0;
    double undecided = 0;
    double mean_pairs = 0;
};

// Runs comparisons of a candidate of the given true difference (on the
// comparison's own scale) and counts their verdicts.
Rates simulate(const std::vector<double>& opponents, double true_elo, const SprtSettings& sprt,
               int runs, int max_games) {
    constexpr double kLevelShare = 0.2;
    ComparePlan compare;
    compare.plan.kind = "compare";
    compare.plan.bots = {"candidate", "baseline"};
    std::map<std::string, double> strengths = {
        {"candidate", strength_for(true_elo, opponents, kLevelShare)}, {"baseline", 0}};
    for (std::size_t o = 0; o < opponents.size(); ++o) {
        compare.plan.bots.push_back("opponent-" + std::to_string(o));
        strengths[compare.plan.bots.back()] = opponents[o];
    }
    compare.seats = opponents.empty() ? 2 : static_cast<int>(opponents.size()) + 1;
    compare.plan.maps = {fake_map("a.map", compare.seats), fake_map("b.map", compare.seats)};
    compare.plan.games = max_games;
    compare.plan.folder = "/nowhere";
    Rates rates;
    for (int run = 0; run < runs; ++run) {
        compare.plan.seed = static_cast<std::uint32_t>(1000 + run);
        const SimulatedWorld world(static_cast<std::uint64_t>(run), strengths,
                                   opponents.empty() ? kLevelShare : 0);
        StoppingRule rule(compare, sprt);
        for (int pair = 1; rule.stop() == CompareStop::going; ++pair) {
            const auto [first, second] = pair_games(compare, pair);
            // The second game ends first: the pair is taken once both have.
            rule.take(second.number, world.play(second));
            rule.take(first.number, world.play(first));
        }
        rates.mean_pairs += rule.standing().scores.pairs();
        const SprtVerdict verdict = rule.standing().verdict;
        (verdict == SprtVerdict::h1   ? rates.h1
         : verdict == SprtVerdict::h0 ? rates.h0
                                      : rates.undecided) += 1;
    }
    rates.h0 /= runs;
    rates.h1 /= runs;
    rates.undecided /= runs;
    rates.mean_pairs /= runs;
    return rates;
}

TEST(ArenaCompareRates, SimulatedPairsKeepTheErrorRates) {
    const SprtSettings sprt{0, 40, 0.05, 0.05};
    // An unoptimised build with sanitizers runs a tenth of the comparisons,
    // and allows for the larger error of their rates.
    const int runs = built_with_sanitizers() ? 200 : 2000;
    const auto allowed = [&](double rate) {
        return rate + 3 * std::sqrt(rate * (1 - rate) / runs);
    };
    const struct {
        const char* name;
        std::vector<double> opponents;
    } modes[] = {{"head to head", {}}, {"with opponents", {0, 50}}};
    for (const auto& mode : modes) {
        const Rates under_h0 = simulate(mode.opponents, sprt.elo0, sprt, runs, 4000);
        const Rates under_h1 = simulate(mode.opponents, sprt.elo1, sprt, runs, 4000);
        std::printf("%s: alpha %.4f (%.0f pairs), beta %.4f (%.0f pairs)\n", mode.name, under_h0.h1,
                    under_h0.mean_pairs, under_h1.h0, under_h1.mean_pairs);
        EXPECT_LT(under_h0.h1, allowed(sprt.alpha)) << mode.name;
        EXPECT_LT(under_h1.h0, allowed(sprt.beta)) << mode.name;
    }
}

} // namespace
} // namespace arena::test
