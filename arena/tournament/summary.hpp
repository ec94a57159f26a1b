#pragma once

// A tournament's table: each bot's rating, games and wins, and the records of
// every two bots against each other.

#include <optional>
#include <string>
#include <vector>

#include "rating/ratings.hpp"
#include "result/result.hpp"
#include "util/clock.hpp"

namespace arena {

// A first place is a win unless it is shared with a player that left the game
// (timed out, crashed, exited or flooded): a shared first place among players
// that all played on is a win for each of them.
bool is_win(const GameResult& result, std::size_t seat);

// One line of a tournament's table: one bot, keyed by the bot as given.
struct BotSummary {
    std::string bot;
    std::string name;
    Rating rating;
    // Games it played, however many seats it held in each.
    int games = 0;
    // Games in which one of its seats won.
    int wins = 0;
    // Over its seats.
    double mean_rank = 0;
    double mean_score = 0;
    int timeouts = 0;
    // Every leave but a timeout: crashed, exited, flooded, memory.
    int crashes = 0;
    int ignored_orders = 0;
    // The median of its games' median answers, and its slowest answer.
    std::optional<Micros> median_us;
    std::optional<Micros> max_us;
    // The median of its games' median processor times per turn.
    std::optional<Micros> cpu_median_us;
};

struct TournamentSummary {
    int games = 0;
    // Best rating first.
    std::vector<BotSummary> bots;
    // pairs[a][b]: how bots[a] fared against bots[b].
    std::vector<std::vector<PairRecord>> pairs;
};

// The table of the games, which are taken in the order given: the caller
// gives them in a fixed order (by tournament and game number) so that the
// same games give the same table however they were found.
TournamentSummary summarize(const std::vector<const GameResult*>& results);

// The names the tables show: a bot's name where no other bot of the table has
// the same one, else the bot as given.
std::vector<std::string> shown_names(const TournamentSummary& summary);

// A rating and its interval: "+74 ± 145".
std::string rating_text(const Rating& rating);

} // namespace arena
