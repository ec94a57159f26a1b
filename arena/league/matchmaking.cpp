// The choice of a league's next game; see matchmaking.hpp.

#include "league/matchmaking.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace arena {

namespace {

// The variance of a rating, in Elo points squared, before a bot has played:
// about what a handful of games leaves.
constexpr double kUnplayedVariance = 200.0 * 200.0;

// What a meeting of two bots whose ratings differ by d teaches, relative to
// one between equals: the variance of its outcome, 4 p (1 − p).
double outcome_spread(double difference) {
    // The sign of the difference does not matter. Equals give p = 0.5 and a spread of 1; a gap of
    // 400 gives p = 10/11 and a spread of about 0.33, so such a meeting counts a third as much.
    const double p = 1.0 / (1.0 + std::pow(10.0, -difference / 400.0));
    return 4.0 * p * (1.0 - p);
}

} // namespace

// The header declares map_players_ before map_games_, so its size is read after the move into it.
// Swapping the two members there would break this.
Matchmaker::Matchmaker(std::vector<int> map_players)
    : map_players_(std::move(map_players)), map_games_(map_players_.size(), 0) {}

// Adds or takes back one game in all three tallies: by map, by bot and seat, and by bot. Taking
// back works only with the same map and seats that were counted.
void Matchmaker::count(const GameChoice& game, int sign) {
    if (game.map >= map_players_.size()) {
        return;
    }
    map_games_[game.map] += sign;
    for (std::size_t seat = 0; seat < game.seats.size(); ++seat) {
        const std::int64_t bot = game.seats[seat];
        auto& counts = seats_[bot];
        // A bot's table gets a row for each map and a zero for each seat at its first counted
        // game. map_for and seats_for index it without a check because of this.
        if (counts.empty()) {
            for (const int players : map_players_) {
                counts.emplace_back(static_cast<std::size_t>(players), 0);
            }
        }
        if (seat < counts[game.map].size()) {
            counts[game.map][seat] += sign;
        }
    }
    // A bot on two seats still played one game: seats 7, 7, 9 add two seat entries for bot 7 but
    // one game. Refitter counts the same way, so shrink compares like with like.
    std::vector<std::int64_t> bots = game.seats;
    std::sort(bots.begin(), bots.end());
    bots.erase(std::unique(bots.begin(), bots.end()), bots.end());
    for (const std::int64_t bot : bots) {
        games_[bot] += sign;
    }
}

int Matchmaker::games_of(std::int64_t bot) const {
    const auto found = games_.find(bot);
    return found == games_.end() ? 0 : found->second;
}

// The fit is some games old: a bot's variance shrinks about as one over its
// games, so the games it has started since count already.
double Matchmaker::shrink(std::int64_t bot) const {
    // With 9 games in the fit and 19 counted by now the factor is 10/20 = 0.5. The max keeps it
    // from rising above 1 when the fit holds more games than are counted here.
    int fitted = 0;
    if (fit_) {
        const auto found = fit_->games.find(bot);
        fitted = found == fit_->games.end() ? 0 : found->second;
    }
    return (fitted + 1.0) / (std::max(fitted, games_of(bot)) + 1.0);
}

// Takes the larger of the fit's two variances, so the more doubtful estimate rules. A bot the fit
// does not know falls from 40000 to 20000 after one counted game and 13333 after two, so games
// under way already lower its claim to be chosen.
double Matchmaker::variance(std::int64_t bot) const {
    if (fit_) {
        const auto found = fit_->player.find(bot);
        if (found != fit_->player.end()) {
            const std::size_t i = found->second;
            return std::max(fit_->fit.model_covariance[i][i], fit_->fit.sandwich_covariance[i][i]) *
                   shrink(bot);
        }
    }
    return kUnplayedVariance / (games_of(bot) + 1.0);
}

// The score by which choose picks opponents. The fitted variance is scaled by the geometric mean
// of both shrink factors (0.5 and 0.125 give 0.25), then by how open the meeting is.
double Matchmaker::difference_variance(std::int64_t a, std::int64_t b) const {
    if (fit_) {
        const auto i = fit_->player.find(a);
        const auto j = fit_->player.find(b);
        if (i != fit_->player.end() && j != fit_->player.end()) {
            const double fitted = fit_->fit.difference_variance(i->second, j->second);
            const double difference =
                fit_->fit.ratings[i->second].elo - fit_->fit.ratings[j->second].elo;
            return fitted * std::sqrt(shrink(a) * shrink(b)) * outcome_spread(difference);
        }
    }
    // With either bot outside the fit there is no rating difference to weigh, so the variances are
    // added without the outcome spread.
    return variance(a) + variance(b);
}

// The sum of a bot's seat counts on a map stands for its games there. Of maps it has had equally
// often, the one with fewer games in the whole league wins, then the first in order.
std::size_t Matchmaker::map_for(std::int64_t anchor) const {
    std::size_t best = 0;
    int best_count = std::numeric_limits<int>::max();
    const auto counts = seats_.find(anchor);
    for (std::size_t m = 0; m < map_players_.size(); ++m) {
        int played = 0;
        if (counts != seats_.end()) {
            for (const int seat : counts->second[m]) {
                played += seat;
            }
        }
        if (played < best_count || (played == best_count && map_games_[m] < map_games_[best])) {
            best = m;
            best_count = played;
        }
    }
    return best;
}

// Bots pick in the order given, each taking the free seat it has held least, so the anchor, which
// comes first, has the full choice. Expects no more bots than the map has seats; -1 marks a free
// one.
std::vector<std::int64_t> Matchmaker::seats_for(std::size_t map,
                                                const std::vector<std::int64_t>& bots) const {
    const std::size_t players = static_cast<std::size_t>(map_players_[map]);
    std::vector<std::int64_t> seats(players, -1);
    for (const std::int64_t bot : bots) {
        const auto counts = seats_.find(bot);
        std::size_t best = players;
        for (std::size_t seat = 0; seat < players; ++seat) {
            if (seats[seat] != -1) {
                continue;
            }
            const int held = counts == seats_.end() ? 0 : counts->second[map][seat];
            // While best equals players no free seat has been found yet, and the first one is
            // taken without a comparison.
            if (best == players ||
                held < (counts == seats_.end() ? 0 : counts->second[map][best])) {
                best = seat;
            }
        }
        seats[best] = bot;
    }
    return seats;
}

std::optional<GameChoice> Matchmaker::choose() const {
    if (active_.size() < 2 || map_players_.empty()) {
        return std::nullopt;
    }
    // The least certain bot first; of equals, the one with fewer games.
    std::int64_t anchor = active_.front();
    for (const std::int64_t bot : active_) {
        const double v = variance(bot);
        const double best = variance(anchor);
        if (v > best || (v == best && games_of(bot) < games_of(anchor))) {
            anchor = bot;
        }
    }
    GameChoice choice;
    choice.map = map_for(anchor);
    const std::size_t players = static_cast<std::size_t>(map_players_[choice.map]);
    std::vector<std::int64_t> chosen = {anchor};
    while (chosen.size() < players) {
        std::optional<std::int64_t> best;
        // Below the score of a first candidate, which is 0 or more, so best is set before the tie
        // test reads it.
        double best_score = -1;
        // A bot plays twice in a game only when the league has too few.
        const bool repeat = chosen.size() >= active_.size();
        for (const std::int64_t bot : active_) {
            if (!repeat && std::find(chosen.begin(), chosen.end(), bot) != chosen.end()) {
                continue;
            }
            double score = 0;
            for (const std::int64_t other : chosen) {
                // A bot teaches nothing against itself. With two active bots on a map for four,
                // the third seat is scored only by the meeting with the other bot.
                score += other == bot ? 0.0 : difference_variance(other, bot);
            }
            if (score > best_score || (score == best_score && games_of(bot) < games_of(*best))) {
                best = bot;
                best_score = score;
            }
        }
        chosen.push_back(*best);
    }
    choice.seats = seats_for(choice.map, chosen);
    return choice;
}

} // namespace arena
