#pragma once

// Ratings on the Elo scale from the order in which players finished their
// games.

#include <vector>

namespace arena {

// The ratings of the players of many games, from the order in which they
// finished each game.
//
// Every two seats of a game held by different players are one meeting: the
// better rank scores 1, the worse 0, equal ranks ½ each (a draw). The ratings
// are the maximum-likelihood fit of the Bradley–Terry model to all meetings,
// on the Elo scale: a player rated D above another is expected to score
// 1 / (1 + 10^(−D/400)) against it. A game's meetings are not independent of
// each other (one good game lifts a player above everyone in it), so the
// interval comes from the curvature of the fit corrected by the spread of the
// games themselves (a sandwich estimate over games), or from the curvature
// alone where that is wider, as it is for a handful of games. One draw between every two players is
// added before the fit: it keeps the ratings finite when a player wins or loses every meeting, and
// its weight fades as games accumulate.

// One seat of a game: the player holding it (an index from 0) and its rank
// (1 best; equal ranks for players that finished level).
struct RankedSeat {
    int player = 0;
    int rank = 0;
};
using RankedGame = std::vector<RankedSeat>;

struct Rating {
    // Relative to the mean of all players, which is 0.
    double elo = 0;
    // Half the width of the 95% interval around elo.
    double interval = 0;
};

// One rating per player 0 … players − 1. Games are taken in the order given;
// the same games in the same order give the same ratings to the last bit.
std::vector<Rating> fit_ratings(const std::vector<RankedGame>& games, int players);

using Matrix = std::vector<std::vector<double>>;

// A fit with the covariance of its ratings, in Elo points squared, for
// questions about two players at once: how sure is the difference between
// them?
struct RatingFit {
    std::vector<Rating> ratings;
    Matrix model_covariance;
    Matrix sandwich_covariance;
    std::size_t games = 0;

    // The variance of the difference of the ratings of i and j: the larger of
    // the model's and the sandwich's, as for the intervals.
    double difference_variance(std::size_t i, std::size_t j) const;
};

// The fit kept up to date as games come in, for a pool of players that keeps
// playing: the meetings are summed once per game, and each fit starts from
// the strengths of the one before, so that a fit after a few more games takes
// a step or two of Newton's method. Fitted once, it gives what fit_ratings
// gives for the same games.
class RatingFitter {
public:
    explicit RatingFitter(int players = 0);

    int players() const { return static_cast<int>(strength_.size()); }
    std::size_t games() const { return games_.size(); }
    // Players with no games yet, rated at the mean until they play.
    void add_players(int count);
    // Every player of the game must be below players().
    void add_game(RankedGame game);
    RatingFit fit();

private:
    Matrix points_;
    Matrix meetings_;
    std::vector<RankedGame> games_;
    std::vector<double> strength_;
};

// How two players fared against each other: the points of the first in their
// meetings (1 for finishing above, ½ for level) and the number of meetings.
struct PairRecord {
    double points = 0;
    int meetings = 0;
};

// records[a][b]: player a's record against player b.
std::vector<std::vector<PairRecord>> pair_records(const std::vector<RankedGame>& games,
                                                  int players);

} // namespace arena
