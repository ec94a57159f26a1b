// The tournament's tables as comma-separated values.
#include "tournament/table_csv.hpp"

#include <vector>

#include "util/csv.hpp"
#include "util/format_text.hpp"

namespace arena {

namespace {

// The star in the format takes decimals as the precision, so 2.5 with 3 decimals gives "2.500".
std::string fixed(double value, int decimals) {
    return format_text("%.*f", decimals, value);
}

// Three decimals keep the full microsecond: 1234 us becomes "1.234".
std::string milliseconds(const std::optional<Micros>& us) {
    return us ? fixed(static_cast<double>(us->count()) / 1000.0, 3) : "";
}

} // namespace

std::string tournament_csv(const TournamentSummary& summary) {
    std::string text =
        csv_line({"bot", "name", "rating", "interval", "games", "wins", "mean_rank", "mean_score",
                  "timeouts", "crashes", "ignored_orders", "median_ms", "slowest_ms", "cpu_ms"});
    for (const BotSummary& bot : summary.bots) {
        // The fields must stay in the order of the heading above, since nothing but their position
        // ties a value to its column.
        text += csv_line(
            {bot.bot, bot.name, fixed(bot.rating.elo, 1), fixed(bot.rating.interval, 1),
             std::to_string(bot.games), std::to_string(bot.wins), fixed(bot.mean_rank, 3),
             fixed(bot.mean_score, 3), std::to_string(bot.timeouts), std::to_string(bot.crashes),
             std::to_string(bot.ignored_orders), milliseconds(bot.median_us),
             milliseconds(bot.max_us), milliseconds(bot.cpu_median_us)});
    }
    return text;
}

// Names and pairs share the order of summary.bots, so one index serves for the row, the column and
// the record.
std::string pairs_csv(const TournamentSummary& summary) {
    const std::vector<std::string> names = shown_names(summary);
    std::vector<std::string> heading = {"bot"};
    heading.insert(heading.end(), names.begin(), names.end());
    std::string text = csv_line(heading);
    for (std::size_t a = 0; a < names.size(); ++a) {
        std::vector<std::string> row = {names[a]};
        for (std::size_t b = 0; b < names.size(); ++b) {
            const PairRecord& record = summary.pairs[a][b];
            // Testing meetings first also keeps the division from a zero divisor. The diagonal
            // stays blank whatever its record holds. 2.5 points from 4 meetings give "62.5".
            row.push_back(a == b || record.meetings == 0
                              ? ""
                              : fixed(100.0 * record.points / record.meetings, 1));
        }
        text += csv_line(row);
    }
    return text;
}

} // namespace arena
