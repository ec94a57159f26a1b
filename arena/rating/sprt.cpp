// The sequential test; see sprt.hpp.

#include "rating/sprt.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace arena {

namespace {

constexpr double kZ95 = 1.959963984540054;
// Added to every class before the distributions are fitted, so that a class
// not seen yet does not make a hypothesis impossible; small enough to leave
// the ratio of any real count of pairs as it is.
constexpr double kPseudoCount = 1e-3;

// The distribution over the classes with mean s that gives the frequencies f
// the greatest likelihood: p_k = f_k / (1 + λ (a_k − s)), where λ is the root
// of g(λ) = Σ f_k (a_k − s) / (1 + λ (a_k − s)) = 0 in the range that keeps
// every p_k positive. g falls as λ grows, from +∞ to −∞ across that range, so
// the root is bracketed from the start; Newton steps from λ = 0 reach it in a
// few steps, and a step that would leave the bracket halves it instead.
double root_lambda(const std::vector<double>& f, const PairScores& scores, double s) {
    double low = -1.0 / (1.0 - s);
    double high = 1.0 / s;
    double lambda = 0;
    for (int step = 0; step < 100; ++step) {
        double value = 0;
        double slope = 0;
        for (int k = 0; k < scores.classes(); ++k) {
            const double x = scores.value(k) - s;
            const double term = x / (1.0 + lambda * x);
            value += f[static_cast<std::size_t>(k)] * term;
            slope -= f[static_cast<std::size_t>(k)] * term * term;
        }
        (value > 0 ? low : high) = lambda;
        double next = slope < 0 ? lambda - value / slope : low + (high - low) / 2;
        if (!(next > low && next < high)) {
            next = low + (high - low) / 2;
        }
        if (std::abs(next - lambda) <= 1e-15 * (1.0 + std::abs(lambda))) {
            return next;
        }
        lambda = next;
    }
    return lambda;
}

std::vector<double> closest_with_mean(const std::vector<double>& f, const PairScores& scores,
                                      double s) {
    const double lambda = root_lambda(f, scores, s);
    std::vector<double> p(f.size());
    for (int k = 0; k < scores.classes(); ++k) {
        p[static_cast<std::size_t>(k)] =
            f[static_cast<std::size_t>(k)] / (1.0 + lambda * (scores.value(k) - s));
    }
    return p;
}

} // namespace

PairScores::PairScores(int classes) {
    if (classes != 3 && classes != 5) {
        throw std::invalid_argument("pair scores come in 3 or 5 classes");
    }
    counts_.assign(static_cast<std::size_t>(classes), 0);
}

void PairScores::add(double score) {
    const double clamped = std::min(1.0, std::max(0.0, score));
    const auto k = static_cast<std::size_t>(std::lround(clamped * (classes() - 1)));
    ++counts_[k];
    ++pairs_;
}

double PairScores::mean() const {
    if (pairs_ == 0) {
        return 0.5;
    }
    double total = 0;
    for (int k = 0; k < classes(); ++k) {
        total += counts_[static_cast<std::size_t>(k)] * value(k);
    }
    return total / pairs_;
}

SprtBounds sprt_bounds(const SprtSettings& settings) {
    return {std::log(settings.beta / (1.0 - settings.alpha)),
            std::log((1.0 - settings.beta) / settings.alpha)};
}

double sprt_llr(const PairScores& scores, const SprtSettings& settings) {
    if (scores.pairs() == 0) {
        return 0;
    }
    const int classes = scores.classes();
    const double total = scores.pairs() + classes * kPseudoCount;
    std::vector<double> f(static_cast<std::size_t>(classes));
    for (int k = 0; k < classes; ++k) {
        f[static_cast<std::size_t>(k)] =
            (scores.counts()[static_cast<std::size_t>(k)] + kPseudoCount) / total;
    }
    const std::vector<double> p0 = closest_with_mean(f, scores, expected_score(settings.elo0));
    const std::vector<double> p1 = closest_with_mean(f, scores, expected_score(settings.elo1));
    double llr = 0;
    for (std::size_t k = 0; k < f.size(); ++k) {
        if (scores.counts()[k] > 0) {
            llr += scores.counts()[k] * std::log(p1[k] / p0[k]);
        }
    }
    return llr;
}

SprtVerdict sprt_verdict(double llr, const SprtBounds& bounds) {
    return llr <= bounds.lower   ? SprtVerdict::h0
           : llr >= bounds.upper ? SprtVerdict::h1
                                 : SprtVerdict::undecided;
}

double expected_score(double elo) {
    return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0));
}

double elo_of_score(double score) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (score <= 0) {
        return -infinity;
    }
    if (score >= 1) {
        return infinity;
    }
    return -400.0 * std::log10(1.0 / score - 1.0);
}

namespace {

// The standard error of the mean pair score.
double standard_error(const PairScores& scores) {
    const double mean = scores.mean();
    double spread = 0;
    for (int k = 0; k < scores.classes(); ++k) {
        const double x = scores.value(k) - mean;
        spread += scores.counts()[static_cast<std::size_t>(k)] * x * x;
    }
    const int n = scores.pairs();
    return n > 0 ? std::sqrt(spread / n / n) : 0.5;
}

} // namespace

EloEstimate elo_estimate(const PairScores& scores) {
    const double mean = scores.mean();
    const double error = standard_error(scores);
    return {elo_of_score(mean), elo_of_score(mean - kZ95 * error),
            elo_of_score(mean + kZ95 * error)};
}

double likelihood_of_superiority(const PairScores& scores) {
    const double margin = scores.mean() - 0.5;
    const double error = standard_error(scores);
    if (scores.pairs() == 0 || margin == 0) {
        return 0.5;
    }
    if (error == 0) {
        return margin > 0 ? 1.0 : 0.0;
    }
    return 0.5 * std::erfc(-margin / (error * std::sqrt(2.0)));
}

} // namespace arena
