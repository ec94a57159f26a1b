// Comparing a candidate with a baseline: the plan of the game pairs, the score
// of a pair, and the rule that decides when the comparison stops.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rating/sprt.hpp"
#include "result/result.hpp"
#include "tournament/plan.hpp"

namespace arena {

// A comparison of a candidate with a baseline in pairs of games that differ
// only in which of the two holds one seat: the same map, seed and seat, and
// the same opponents in the other seats. Pair k (from 1) plays on map
// (k − 1) mod M with a seed of its own, pair_seed(seed, k); its games are
// numbered 2k − 1 (the candidate seated) and 2k (the baseline seated).
// Without opponents the tested seat is seat 0 and the other seat of the
// two-player map holds the other of the two, so a pair is one game played
// twice with the seats swapped, and no two pairs play the same games. With
// opponents the tested seat moves on every M pairs, ((k − 1) div M) mod P of
// the P seats, so that the two bots meet the opponents from every seat.
struct CompareOptions {
    // Written so that they mean the same wherever a game is played.
    std::string candidate;
    std::string baseline;
    std::vector<std::string> opponents;
    std::vector<std::string> map_files;
    Settings settings;
    int max_games = 0;
    std::filesystem::path folder;
};

struct ComparePlan {
    // Its bots: the candidate, the baseline, then the opponents; its games:
    // two per pair.
    TournamentPlan plan;
    int seats = 0;

    bool head_to_head() const { return plan.bots.size() == 2; }
    int pairs() const { return plan.games / 2; }
    // A pair of two games scored one against the other has three outcomes; a
    // head-to-head pair, the mean of two games, five.
    int score_classes() const { return head_to_head() ? 5 : 3; }
};

// Throws a usage Error for maps whose number of players does not fit (two
// without opponents, one more than the opponents with them) and for fewer
// than 2 games, and MapError for a map that cannot be read.
ComparePlan make_compare_plan(const CompareOptions& options);

// The seed of pair k's games, from the comparison's seed: a hash of the two,
// one to one in k for a given seed, so that the pairs of a comparison never
// share a seed and comparisons with nearby seeds share no games.
std::uint32_t pair_seed(std::uint32_t seed, int pair);

// The seat that pair k tests: the one the candidate holds in its game and the
// baseline in the other.
int tested_seat(const ComparePlan& compare, int pair);

// The games of pair k: the candidate seated, then the baseline seated.
std::pair<PlannedGame, PlannedGame> pair_games(const ComparePlan& compare, int pair);

// The candidate's score for pair k, from 0 to 1. With opponents: 1 when the
// candidate finished its game better ranked than the baseline finished the
// other, ½ when level, 0 when worse. Head to head: the mean of the candidate's
// points against the baseline in the two games (1 above, ½ level, 0 below).
double pair_score(const ComparePlan& compare, int pair, const GameResult& candidate_seated,
                  const GameResult& baseline_seated);

// Where the comparison stands after the pairs taken so far.
struct CompareStanding {
    PairScores scores;
    double llr = 0;
    SprtVerdict verdict = SprtVerdict::undecided;
    // Pairs left out because a game of theirs gave no result.
    int failed_pairs = 0;
};

enum class CompareStop {
    // Pairs are still to come.
    going,
    // The test accepted a hypothesis.
    decided,
    // So many pairs failed that the games, not the bots, are being measured.
    failures,
    // Every planned pair was taken and the test did not decide.
    max_games,
};

// "decided", "failures", "max-games" (and "going").
const char* stop_name(CompareStop stop);

// When a comparison stops. Games end in any order; their pairs are taken in
// the order of the pairs, so that the decision does not depend on which game
// ended first. A pair with a game that gave no result is left out of the
// test; once 5 pairs are left out and more than were scored, the comparison
// stops, since what fails is then the games and not one unlucky pair.
class StoppingRule {
public:
    // The plan is kept by reference and must outlive the rule.
    StoppingRule(const ComparePlan& compare, const SprtSettings& sprt);

    // Takes the end of a game of the plan, with its result or none; returns
    // whether the comparison goes on.
    bool take(int game_number, const std::optional<GameResult>& result);

    CompareStop stop() const;
    const CompareStanding& standing() const { return standing_; }
    const SprtSettings& sprt() const { return sprt_; }
    const SprtBounds& bounds() const { return bounds_; }
    // Pairs scored or left out so far.
    int pairs_taken() const { return next_ - 1; }

private:
    void take_pair(const std::optional<GameResult>& first, const std::optional<GameResult>& second);
    bool too_many_failures() const;

    const ComparePlan& compare_;
    SprtSettings sprt_;
    SprtBounds bounds_;
    CompareStanding standing_;
    // Games ended whose pair is not taken yet, by number.
    std::map<int, std::optional<GameResult>> waiting_;
    // The next pair to take.
    int next_ = 1;
};

} // namespace arena
