// The rating fit; see ratings.hpp.

#include "rating/ratings.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace arena {

namespace {

// Natural-log strengths to Elo points.
const double kEloPerUnit = 400.0 / std::log(10.0);
// The normal quantile of a two-sided 95% interval.
constexpr double kZ95 = 1.959963984540054;
constexpr int kMaxNewtonSteps = 200;

Matrix square(std::size_t n) {
    return Matrix(n, std::vector<double>(n, 0.0));
}

double logistic(double x) {
    return 1.0 / (1.0 + std::exp(-x));
}

// What seat a earned against seat b.
double points_of(const RankedSeat& a, const RankedSeat& b) {
    return a.rank < b.rank ? 1.0 : a.rank == b.rank ? 0.5 : 0.0;
}

// Calls visit(a, b, points of a) for every two seats of the game held by
// different players, each pair once.
template <typename Visit> void for_each_meeting(const RankedGame& game, Visit visit) {
    for (std::size_t a = 0; a < game.size(); ++a) {
        for (std::size_t b = a + 1; b < game.size(); ++b) {
            if (game[a].player != game[b].player) {
                visit(game[a].player, game[b].player, points_of(game[a], game[b]));
            }
        }
    }
}

// The meetings of all games summed up: points[i][j] of i against j, and the
// number of meetings between them, the added draw of every pair included.
struct Tally {
    const Matrix& points;
    const Matrix& meetings;
};

// Adds a player to the sums, with its draw against every player before it.
void add_to_sums(Matrix& points, Matrix& meetings) {
    const std::size_t before = points.size();
    for (std::size_t i = 0; i < before; ++i) {
        points[i].push_back(0.5);
        meetings[i].push_back(1.0);
    }
    points.emplace_back(before + 1, 0.5);
    meetings.emplace_back(before + 1, 1.0);
    points[before][before] = 0.0;
    meetings[before][before] = 0.0;
}

void add_meetings(const RankedGame& game, Matrix& points, Matrix& meetings) {
    for_each_meeting(game, [&](int a, int b, double earned) {
        const auto i = static_cast<std::size_t>(a);
        const auto j = static_cast<std::size_t>(b);
        points[i][j] += earned;
        points[j][i] += 1.0 - earned;
        meetings[i][j] += 1.0;
        meetings[j][i] += 1.0;
    });
}

double log_likelihood(const Tally& sums, const std::vector<double>& strength) {
    double total = 0;
    for (std::size_t i = 0; i < strength.size(); ++i) {
        for (std::size_t j = 0; j < strength.size(); ++j) {
            if (sums.points[i][j] > 0) {
                total += sums.points[i][j] * std::log(logistic(strength[i] - strength[j]));
            }
        }
    }
    return total;
}

// The gradient of the log-likelihood and its negated second derivatives.
void derivatives(const Tally& sums, const std::vector<double>& strength,
                 std::vector<double>& gradient, Matrix& curvature) {
    const std::size_t n = strength.size();
    gradient.assign(n, 0.0);
    curvature = square(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j) {
                continue;
            }
            const double p = logistic(strength[i] - strength[j]);
            gradient[i] += sums.points[i][j] - sums.meetings[i][j] * p;
            const double weight = sums.meetings[i][j] * p * (1.0 - p);
            curvature[i][i] += weight;
            curvature[i][j] -= weight;
        }
    }
}

// The inverse of a symmetric positive definite matrix, by Gauss–Jordan
// elimination with partial pivoting.
Matrix inverse(Matrix a) {
    const std::size_t n = a.size();
    Matrix result = square(n);
    for (std::size_t i = 0; i < n; ++i) {
        result[i][i] = 1.0;
    }
    for (std::size_t column = 0; column < n; ++column) {
        std::size_t pivot = column;
        for (std::size_t row = column + 1; row < n; ++row) {
            if (std::abs(a[row][column]) > std::abs(a[pivot][column])) {
                pivot = row;
            }
        }
        std::swap(a[column], a[pivot]);
        std::swap(result[column], result[pivot]);
        const double scale = 1.0 / a[column][column];
        for (std::size_t k = 0; k < n; ++k) {
            a[column][k] *= scale;
            result[column][k] *= scale;
        }
        for (std::size_t row = 0; row < n; ++row) {
            if (row == column || a[row][column] == 0.0) {
                continue;
            }
            const double factor = a[row][column];
            for (std::size_t k = 0; k < n; ++k) {
                a[row][k] -= factor * a[column][k];
                result[row][k] -= factor * result[column][k];
            }
        }
    }
    return result;
}

// The curvature has the all-ones direction as its null space (adding the same
// amount to every strength changes nothing). Its pseudo-inverse is
// (C + J)⁻¹ − J with J = 11ᵀ/n, and solving with C + J keeps the mean of the
// strengths where it is.
Matrix pseudo_inverse(const Matrix& curvature) {
    const std::size_t n = curvature.size();
    const double share = 1.0 / static_cast<double>(n);
    Matrix shifted = curvature;
    for (auto& row : shifted) {
        for (double& cell : row) {
            cell += share;
        }
    }
    Matrix result = inverse(std::move(shifted));
    for (auto& row : result) {
        for (double& cell : row) {
            cell -= share;
        }
    }
    return result;
}

std::vector<double> times(const Matrix& m, const std::vector<double>& v) {
    std::vector<double> out(v.size(), 0.0);
    for (std::size_t i = 0; i < v.size(); ++i) {
        for (std::size_t j = 0; j < v.size(); ++j) {
            out[i] += m[i][j] * v[j];
        }
    }
    return out;
}

Matrix times(const Matrix& a, const Matrix& b) {
    const std::size_t n = a.size();
    Matrix out = square(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            for (std::size_t j = 0; j < n; ++j) {
                out[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return out;
}

// Newton's method on the concave log-likelihood, from the strengths given,
// with the step halved while it does not improve the fit.
std::vector<double> fit_strengths(const Tally& sums, std::vector<double> strength) {
    const std::size_t players = strength.size();
    std::vector<double> gradient;
    Matrix curvature;
    double fit = log_likelihood(sums, strength);
    for (int step = 0; step < kMaxNewtonSteps; ++step) {
        derivatives(sums, strength, gradient, curvature);
        const std::vector<double> change = times(pseudo_inverse(curvature), gradient);
        double largest = 0;
        for (double c : change) {
            largest = std::max(largest, std::abs(c));
        }
        // A step below this moves no rating by a millionth of an Elo point.
        if (largest < 1e-9) {
            break;
        }
        std::vector<double> next(players);
        for (int halving = 0; halving < 60; ++halving) {
            const double scale = std::ldexp(1.0, -halving);
            for (std::size_t i = 0; i < players; ++i) {
                next[i] = strength[i] + scale * change[i];
            }
            // The log-likelihood of many games is large: a step that loses
            // only rounding of it is no worse.
            if (log_likelihood(sums, next) >= fit - 1e-12 * std::max(1.0, std::abs(fit))) {
                break;
            }
        }
        strength = next;
        fit = log_likelihood(sums, strength);
    }
    return strength;
}

// The spread of the per-game gradients: Σ over games (and the added draws) of
// g gᵀ, where g is a game's own contribution to the gradient at the fit.
Matrix spread_of_games(const std::vector<RankedGame>& games, const std::vector<double>& strength) {
    const std::size_t n = strength.size();
    Matrix spread = square(n);
    const auto expected = [&](std::size_t i, std::size_t j) {
        return logistic(strength[i] - strength[j]);
    };
    std::vector<double> own(n, 0.0);
    std::vector<std::size_t> touched;
    for (const RankedGame& game : games) {
        touched.clear();
        for (const RankedSeat& seat : game) {
            own[static_cast<std::size_t>(seat.player)] = 0.0;
        }
        for_each_meeting(game, [&](int a, int b, double points) {
            const auto i = static_cast<std::size_t>(a);
            const auto j = static_cast<std::size_t>(b);
            const double surprise = points - expected(i, j);
            own[i] += surprise;
            own[j] -= surprise;
        });
        for (const RankedSeat& seat : game) {
            touched.push_back(static_cast<std::size_t>(seat.player));
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (std::size_t i : touched) {
            for (std::size_t j : touched) {
                spread[i][j] += own[i] * own[j];
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double surprise = 0.5 - expected(i, j);
            spread[i][i] += surprise * surprise;
            spread[j][j] += surprise * surprise;
            spread[i][j] -= surprise * surprise;
            spread[j][i] -= surprise * surprise;
        }
    }
    return spread;
}

} // namespace

std::vector<Rating> fit_ratings(const std::vector<RankedGame>& games, int players) {
    RatingFitter fitter(players < 0 ? 0 : players);
    for (const RankedGame& game : games) {
        fitter.add_game(game);
    }
    return fitter.fit().ratings;
}

double RatingFit::difference_variance(std::size_t i, std::size_t j) const {
    const auto of = [&](const Matrix& c) { return c[i][i] + c[j][j] - 2 * c[i][j]; };
    return std::max({0.0, of(model_covariance), of(sandwich_covariance)});
}

RatingFitter::RatingFitter(int players) {
    add_players(players);
}

void RatingFitter::add_players(int count) {
    for (int p = 0; p < count; ++p) {
        add_to_sums(points_, meetings_);
        strength_.push_back(0.0);
    }
}

void RatingFitter::add_game(RankedGame game) {
    add_meetings(game, points_, meetings_);
    games_.push_back(std::move(game));
}

RatingFit RatingFitter::fit() {
    RatingFit fit;
    fit.games = games_.size();
    const std::size_t n = strength_.size();
    if (n == 0) {
        return fit;
    }
    const Tally sums{points_, meetings_};
    strength_ = fit_strengths(sums, std::move(strength_));
    std::vector<double> gradient;
    Matrix curvature;
    derivatives(sums, strength_, gradient, curvature);
    const Matrix model = pseudo_inverse(curvature);
    const Matrix sandwich = times(times(model, spread_of_games(games_, strength_)), model);
    const double scale = kEloPerUnit * kEloPerUnit;
    fit.ratings.resize(n);
    fit.model_covariance = square(n);
    fit.sandwich_covariance = square(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The sandwich can come out smaller than the model's own variance
        // when there are few games; the larger of the two is kept.
        const double variance = std::max({0.0, model[i][i], sandwich[i][i]});
        fit.ratings[i].elo = strength_[i] * kEloPerUnit;
        fit.ratings[i].interval = kZ95 * std::sqrt(variance) * kEloPerUnit;
        for (std::size_t j = 0; j < n; ++j) {
            fit.model_covariance[i][j] = model[i][j] * scale;
            fit.sandwich_covariance[i][j] = sandwich[i][j] * scale;
        }
    }
    return fit;
}

std::vector<std::vector<PairRecord>> pair_records(const std::vector<RankedGame>& games,
                                                  int players) {
    const auto n = static_cast<std::size_t>(players < 0 ? 0 : players);
    std::vector<std::vector<PairRecord>> records(n, std::vector<PairRecord>(n));
    for (const RankedGame& game : games) {
        for_each_meeting(game, [&](int a, int b, double points) {
            PairRecord& ab = records[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
            PairRecord& ba = records[static_cast<std::size_t>(b)][static_cast<std::size_t>(a)];
            ab.points += points;
            ba.points += 1.0 - points;
            ++ab.meetings;
            ++ba.meetings;
        });
    }
    return records;
}

} // namespace arena
