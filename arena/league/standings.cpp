// The league's table; see standings.hpp.

#include "league/standings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "league/refit.hpp"
#include "util/format_text.hpp"

namespace arena {

namespace {

using Json = nlohmann::ordered_json;

// How long a runner's last word keeps it counted as at work.
constexpr std::int64_t kRunnerSilenceMs = 60'000;

// A rating of 74.2 with an interval of 30.4 becomes "+74 ± 30". A bot without games gets "-" even
// if a rating is stored for it, the same test that the sorting and the ranks use.
std::string rating_cell(const LeagueBot& bot) {
    if (!bot.rating || bot.games == 0) {
        return "-";
    }
    return format_text("%+.0f ± %.0f", bot.rating->elo, bot.rating->interval);
}

std::string fixed(double value, int digits) {
    return format_text("%.*f", digits, value);
}

std::string padded(const std::string& text, std::size_t width, bool right) {
    // Widths count characters, not bytes ("±" is two bytes).
    std::size_t shown = 0;
    for (const char c : text) {
        // In UTF-8 every byte after a character's first has the form 10xxxxxx and is not counted:
        // "+74 ± 30" is nine bytes but eight characters.
        shown += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
    }
    // The sizes are unsigned, so the comparison keeps a text wider than its column from wrapping
    // round to a huge fill.
    const std::string fill(width > shown ? width - shown : 0, ' ');
    return right ? fill + text : text + fill;
}

// Measures every cell first, then writes the lines with two spaces between columns. There must be
// at least one row, no row may have more cells than the first, and right needs an entry for each
// column.
std::string render(const std::vector<std::vector<std::string>>& rows,
                   const std::vector<bool>& right) {
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            std::size_t shown = 0;
            for (const char ch : row[c]) {
                shown += (static_cast<unsigned char>(ch) & 0xc0) != 0x80 ? 1 : 0;
            }
            widths[c] = std::max(widths[c], shown);
        }
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += (c == 0 ? "" : "  ") + padded(row[c], widths[c], right[c]);
        }
        // A left-aligned last column would otherwise leave its padding at the end of the line, as
        // with the empty state of an active bot.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out += line + "\n";
    }
    return out;
}

} // namespace

std::string bot_state(const LeagueBot& bot) {
    // Retirement is tested first, so a bot both retired and suspended counts as retired.
    return bot.retired_ms ? "retired" : !bot.suspended.empty() ? "suspended" : "active";
}

std::string local_time(std::int64_t ms) {
    return format_local_time("%Y-%m-%d %H:%M", static_cast<std::time_t>(ms / 1000));
}

// Fits the whole record anew, from the first game on. The fit numbers its players by position, so
// its ratings are mapped back to the bots' ids before they are stored along with the sequence the
// fit reached.
void refit_and_store(LeagueStore& store) {
    Refitter refitter;
    refitter.add(store.recorded_since(0));
    const LeagueFit fit = refitter.fit_now();
    std::map<std::int64_t, Rating> ratings;
    for (const auto& [bot, player] : fit.view->player) {
        ratings[bot] = fit.view->fit.ratings[player];
    }
    store.store_fit(ratings, fit.sequence);
}

Standings read_standings(League& league, bool all, bool with_pairs) {
    LeagueInfo info = league.store().info();
    // Reading can therefore write: with games not yet fitted and no runner heard from within
    // kRunnerSilenceMs, the fit is made here. While a runner is at work the ratings are left to
    // it, and fitted may stay below games. The info is read again because the refit has changed
    // it.
    if (info.fitted < info.games && !league.runner_alive(kRunnerSilenceMs)) {
        refit_and_store(league.store());
        info = league.store().info();
    }
    Standings standings;
    standings.games = info.games;
    standings.fitted = info.fitted;
    for (LeagueBot& bot : league.store().bots()) {
        if (all || !bot.retired_ms) {
            standings.bots.push_back(std::move(bot));
        }
    }
    // Rated bots come first, the highest rating at the top, and the unrated keep the store's order
    // because the sort is stable. With A at +10, B unrated and C at +74 the order is C, A, B.
    std::stable_sort(standings.bots.begin(), standings.bots.end(),
                     [](const LeagueBot& a, const LeagueBot& b) {
                         const bool rated_a = a.rating && a.games > 0;
                         const bool rated_b = b.rating && b.games > 0;
                         if (rated_a != rated_b) {
                             return rated_a;
                         }
                         // Both are rated or both unrated here. For two unrated bots this is false
                         // before either rating is touched, which makes them equal.
                         return rated_a && a.rating->elo > b.rating->elo;
                     });
    if (with_pairs) {
        standings.pairs = league.store().pairs();
    }
    return standings;
}

// Ranks are counted along the order of standings.bots, so the bots must already be sorted as
// read_standings leaves them.
std::string standings_table(const Standings& standings) {
    std::vector<std::vector<std::string>> rows = {{"rank", "bot", "rating", "games", "wins",
                                                   "mean rank", "timeouts", "crashes", "added",
                                                   "state"}};
    int rank = 0;
    for (const LeagueBot& bot : standings.bots) {
        const bool rated = bot.rating && bot.games > 0;
        std::string state = bot_state(bot);
        // The table has no column for the reason, so it takes the place of the plain state; the
        // JSON gives both.
        if (!bot.suspended.empty()) {
            state = bot.suspended;
        }
        // Only a rated bot moves the count on, so "-" uses up no rank. A bot with no seats has no
        // mean, and the test avoids dividing by zero.
        rows.push_back({rated ? std::to_string(++rank) : "-", bot.name, rating_cell(bot),
                        std::to_string(bot.games), std::to_string(bot.wins),
                        bot.seats > 0 ? fixed(bot.rank_sum / bot.seats, 2) : "-",
                        std::to_string(bot.timeouts), std::to_string(bot.crashes),
                        local_time(bot.added_ms), state == "active" ? "" : state});
    }
    // One flag for each of the ten columns, true for right-aligned. A new column needs its
    // heading, its cell and its flag at the same position.
    std::string out = render(rows, {true, false, true, true, true, true, true, true, false, false});
    out += std::to_string(standings.games) + " games";
    if (standings.fitted < standings.games) {
        out += " (ratings fitted to the first " + std::to_string(standings.fitted) +
               "; a runner is fitting the rest)";
    }
    return out + "\n";
}

// Carries the same ranks as the table but unrounded numbers, and null where the table shows "-".
// The keys come out in the order written here, because Json is the ordered kind.
std::string standings_json(const Standings& standings) {
    Json bots = Json::array();
    int rank = 0;
    for (const LeagueBot& bot : standings.bots) {
        const bool rated = bot.rating && bot.games > 0;
        Json line = {
            {"rank", rated ? Json(++rank) : Json(nullptr)},
            {"name", bot.name},
            {"rating", rated ? Json(bot.rating->elo) : Json(nullptr)},
            {"interval", rated ? Json(bot.rating->interval) : Json(nullptr)},
            {"games", bot.games},
            {"wins", bot.wins},
            {"mean_rank", bot.seats > 0 ? Json(bot.rank_sum / bot.seats) : Json(nullptr)},
            {"mean_score", bot.seats > 0 ? Json(bot.score_sum / bot.seats) : Json(nullptr)},
            {"timeouts", bot.timeouts},
            {"crashes", bot.crashes},
            {"added", local_time(bot.added_ms)},
            {"added_ms", bot.added_ms},
            {"state", bot_state(bot)},
            {"reason", bot.suspended.empty() ? Json(nullptr) : Json(bot.suspended)},
            {"bot", bot.given},
            {"fingerprint", bot.fingerprint}};
        bots.push_back(std::move(line));
    }
    const Json json = {
        {"games", standings.games}, {"fitted_games", standings.fitted}, {"bots", std::move(bots)}};
    // An indent of -1 puts everything on one line. With replace, bytes that are not valid UTF-8
    // become the replacement character; the default handler would throw and lose the whole output.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Rows and columns both follow standings.bots, so a bot left out there has neither, whatever pairs
// holds about it. If the pairs were not read, every cell off the diagonal is "-".
std::string standings_matrix(const Standings& standings) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> head = {""};
    for (const LeagueBot& bot : standings.bots) {
        head.push_back(bot.name);
    }
    rows.push_back(head);
    for (const LeagueBot& row_bot : standings.bots) {
        std::vector<std::string> row = {row_bot.name};
        const auto against = standings.pairs.find(row_bot.id);
        for (const LeagueBot& column_bot : standings.bots) {
            if (column_bot.id == row_bot.id || against == standings.pairs.end()) {
                row.push_back(column_bot.id == row_bot.id ? "" : "-");
                continue;
            }
            const auto record = against->second.find(column_bot.id);
            // Zero meetings are caught here, before the division below.
            if (record == against->second.end() || record->second.meetings == 0) {
                row.push_back("-");
                continue;
            }
            // 3 points from 4 meetings give "75% (4)".
            row.push_back(fixed(100.0 * record->second.points / record->second.meetings, 0) +
                          "% (" + std::to_string(record->second.meetings) + ")");
        }
        rows.push_back(row);
    }
    // The head always holds at least its empty corner, so the first flag exists even for a league
    // without bots.
    std::vector<bool> right(head.size(), true);
    right[0] = false;
    return "\nshare of meetings in which the row's bot finished above the column's (meetings)\n" +
           render(rows, right);
}

} // namespace arena
