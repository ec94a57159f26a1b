#pragma once

// The sequential test of a candidate against a baseline, on the scores of
// pairs of games.

#include <vector>

namespace arena {

// A sequential probability ratio test of a candidate against a baseline on the
// scores of game pairs.
//
// Each pair gets a score from 0 (the baseline did better) to 1 (the candidate
// did), in a few equally spaced classes: three (0, ½, 1) when a pair is scored
// as one comparison, five (0, ¼, ½, ¾, 1) when it is the mean of two. The
// hypotheses are H0: the candidate is elo0 better, H1: it is elo1 better,
// where a difference of D Elo means an expected pair score of
// s(D) = 1 / (1 + 10^(−D/400)). The test is the generalized SPRT: under each
// hypothesis the distribution over the classes is the one of greatest
// likelihood for the observed counts among those whose mean is s(D), and the
// log-likelihood ratio of the observed pairs under the two is compared with
// the bounds ln(β / (1 − α)) and ln((1 − β) / α). Crossing the lower bound
// accepts H0, the upper one H1; α and β are the error rates of the two
// wrong decisions.

class PairScores {
public:
    // Classes k / (classes − 1) for k = 0 … classes − 1; classes is 3 or 5.
    explicit PairScores(int classes);

    // Adds a pair; the score is rounded to the nearest class.
    void add(double score);

    int classes() const { return static_cast<int>(counts_.size()); }
    int pairs() const { return pairs_; }
    const std::vector<int>& counts() const { return counts_; }
    double value(int k) const { return static_cast<double>(k) / (classes() - 1); }
    // The mean score of the pairs; ½ before any.
    double mean() const;

private:
    std::vector<int> counts_;
    int pairs_ = 0;
};

struct SprtSettings {
    double elo0 = 0;
    double elo1 = 10;
    double alpha = 0.05;
    double beta = 0.05;
};

enum class SprtVerdict { undecided, h0, h1 };

struct SprtBounds {
    double lower = 0;
    double upper = 0;
};

SprtBounds sprt_bounds(const SprtSettings& settings);

// The log-likelihood ratio of H1 against H0 for the pairs so far.
double sprt_llr(const PairScores& scores, const SprtSettings& settings);

SprtVerdict sprt_verdict(double llr, const SprtBounds& bounds);

// The expected score of a difference of elo, and back; a score of 0 or 1 maps
// to an infinite difference.
double expected_score(double elo);
double elo_of_score(double score);

// The Elo difference the pairs show and its 95% interval, from their mean
// score and its standard error.
struct EloEstimate {
    double elo = 0;
    double low = 0;
    double high = 0;
};
EloEstimate elo_estimate(const PairScores& scores);

// The likelihood of superiority: how likely the candidate is the better of
// the two, that is its expected pair score above ½, from the normal
// approximation of the mean score; ½ before any pair.
double likelihood_of_superiority(const PairScores& scores);

} // namespace arena
