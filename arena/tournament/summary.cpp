// A tournament's table and records; see summary.hpp.

#include "tournament/summary.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "util/format_text.hpp"
#include "util/median.hpp"

namespace arena {

// A seat ranked first wins when it is the only first, even if its own player left the game. With
// ranks 1, 1, 2 both firsts win if both played on. If either of them timed out, neither wins.
bool is_win(const GameResult& result, std::size_t seat) {
    if (result.players[seat].rank != 1) {
        return false;
    }
    int first = 0;
    bool any_left = false;
    for (const PlayerResult& player : result.players) {
        if (player.rank == 1) {
            ++first;
            any_left = any_left || left_the_game(player.status);
        }
    }
    return first == 1 || !any_left;
}

namespace {

// Running sums of one bot, turned into its line at the end.
struct Tally {
    // Until summarize divides them, mean_rank and mean_score in this line hold plain sums.
    BotSummary line;
    // The divisor for those means. It exceeds line.games when a bot holds several seats in one
    // game.
    int seats = 0;
    std::vector<Micros> medians;
    std::vector<Micros> cpu_medians;
};

// Adds what counts per seat. Games and wins count once per game, so tally_games adds those itself.
void add_seat(Tally& tally, const GameResult& result, std::size_t seat) {
    const PlayerResult& player = result.players[seat];
    BotSummary& line = tally.line;
    line.bot = player.bot;
    // Each seat overwrites the name, so the one in the last game given stays.
    line.name = player.name;
    ++tally.seats;
    line.mean_rank += player.rank;
    line.mean_score += player.score;
    line.timeouts += player.status == BotStatus::timeout ? 1 : 0;
    line.crashes += left_the_game(player.status) && player.status != BotStatus::timeout ? 1 : 0;
    line.ignored_orders += player.ignored_orders;
    if (player.median_us) {
        tally.medians.push_back(*player.median_us);
    }
    if (player.max_us) {
        // Starting from zero lets the first measured time win; max_us stays empty when no seat has
        // one.
        line.max_us = std::max(line.max_us.value_or(Micros::zero()), *player.max_us);
    }
    if (player.cpu_median_us) {
        tally.cpu_medians.push_back(*player.cpu_median_us);
    }
}

// Every bot of the games numbered in the order of its key, and a tally for each.
struct Tallies {
    std::map<std::string, Tally> by_bot;
    std::map<std::string, int> index;
};

// Numbers the bots in a second pass, since a key's place is known only once every key is in the
// map. Keys met as b, c, a get a = 0, b = 1, c = 2, whatever the order of the games.
Tallies bots_of(const std::vector<const GameResult*>& results) {
    Tallies tallies;
    for (const GameResult* result : results) {
        for (const PlayerResult& player : result->players) {
            tallies.by_bot[player.bot];
        }
    }
    for (const auto& [bot, tally] : tallies.by_bot) {
        tallies.index.emplace(bot, static_cast<int>(tallies.index.size()));
    }
    return tallies;
}

// Adds every seat to its bot's tally; returns each game's ranks for the fit.
std::vector<RankedGame> tally_games(const std::vector<const GameResult*>& results,
                                    Tallies& tallies) {
    std::vector<RankedGame> ranked;
    for (const GameResult* result : results) {
        RankedGame game;
        // One entry per bot of this game, so a bot on two seats that wins with one of them gains 2
        // seats but 1 game and 1 win.
        std::map<std::string, bool> won;
        for (std::size_t seat = 0; seat < result->players.size(); ++seat) {
            const PlayerResult& player = result->players[seat];
            add_seat(tallies.by_bot[player.bot], *result, seat);
            won[player.bot] = won[player.bot] || is_win(*result, seat);
            // The key must already be numbered by bots_of, as the lookup would give an unknown one
            // index 0.
            game.push_back({tallies.index[player.bot], player.rank});
        }
        for (const auto& [bot, win] : won) {
            Tally& tally = tallies.by_bot[bot];
            ++tally.line.games;
            tally.line.wins += win ? 1 : 0;
        }
        ranked.push_back(std::move(game));
    }
    return ranked;
}

// Puts the best rating first, the bot's key deciding between equal ratings,
// and the pairs in the same order.
void order_by_rating(TournamentSummary& summary,
                     const std::vector<std::vector<PairRecord>>& records) {
    // Old positions in their new order, needed because the records are still indexed by the old
    // ones. Ratings 10, 50, 50 give 1, 2, 0.
    std::vector<std::size_t> shown(summary.bots.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        shown[i] = i;
    }
    // The positions start in key order, and a stable sort keeps that order between equal ratings.
    std::stable_sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) {
        return summary.bots[a].rating.elo > summary.bots[b].rating.elo;
    });
    std::vector<BotSummary> sorted;
    sorted.reserve(shown.size());
    for (std::size_t i : shown) {
        sorted.push_back(summary.bots[i]);
    }
    summary.bots = std::move(sorted);
    for (std::size_t a : shown) {
        std::vector<PairRecord> row;
        row.reserve(shown.size());
        for (std::size_t b : shown) {
            // Row and column are both moved: with the order 1, 2, 0, pairs[0][1] is records[1][2].
            row.push_back(records[a][b]);
        }
        summary.pairs.push_back(std::move(row));
    }
}

} // namespace

// The numbering must come first, as the fit and the pair records both refer to bots by index
// alone.
TournamentSummary summarize(const std::vector<const GameResult*>& results) {
    Tallies tallies = bots_of(results);
    const std::vector<RankedGame> ranked = tally_games(results, tallies);
    const int count = static_cast<int>(tallies.by_bot.size());
    const std::vector<Rating> ratings = fit_ratings(ranked, count);

    TournamentSummary summary;
    summary.games = static_cast<int>(results.size());
    // The map keeps the bots in the order of their indices.
    for (auto& [bot, tally] : tallies.by_bot) {
        BotSummary line = tally.line;
        line.rating = ratings[static_cast<std::size_t>(tallies.index[bot])];
        // Never a division by zero: a bot is in the map only because it held a seat. Ranks 1 and 4
        // in a single game give 2.5.
        line.mean_rank /= tally.seats;
        line.mean_score /= tally.seats;
        line.median_us = median(tally.medians);
        line.cpu_median_us = median(tally.cpu_medians);
        summary.bots.push_back(line);
    }
    order_by_rating(summary, pair_records(ranked, count));
    return summary;
}

std::vector<std::string> shown_names(const TournamentSummary& summary) {
    std::vector<std::string> names;
    for (const BotSummary& bot : summary.bots) {
        const auto same =
            std::count_if(summary.bots.begin(), summary.bots.end(),
                          [&](const BotSummary& other) { return other.name == bot.name; });
        // The count includes the bot itself, so 1 means the name is unique. Two bots sharing a
        // name both show their keys, as does a bot without a name.
        names.push_back(same == 1 && !bot.name.empty() ? bot.name : bot.bot);
    }
    return names;
}

// Rounds both to whole numbers and gives the rating its sign either way: -12.6 with an interval of
// 30.2 reads "-13 ± 30".
std::string rating_text(const Rating& rating) {
    return format_text("%+.0f \u00b1 %.0f", rating.elo, rating.interval);
}

} // namespace arena
