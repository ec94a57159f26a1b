// A game's tables; see tables.hpp.

#include "cli/tables.hpp"

#include <algorithm>
#include <cstdio>

#include "match/layout.hpp"
#include "util/format_text.hpp"

namespace arena {

namespace {

// An absent time prints as "-", so a player without a measurement still fills its cell. Dividing
// by 1000.0 as a double keeps the fraction: 1234 microseconds print as "1.2 ms".
std::string milliseconds(const std::optional<Micros>& us) {
    if (!us) {
        return "-";
    }
    return format_text("%.1f ms", static_cast<double>(us->count()) / 1000.0);
}

// The width of a cell on a terminal: its UTF-8 characters, not its bytes.
std::size_t width_of(const std::string& cell) {
    // In UTF-8 the second and later bytes of a character have the top bits 10, which the mask 0xC0
    // leaves as 0x80. Counting the bytes that differ gives one per character: "é" is the bytes C3
    // A9, and C3 alone is counted.
    return static_cast<std::size_t>(std::count_if(cell.begin(), cell.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Lays out rows of cells in columns; the first row is the heading. Columns
// listed in left are aligned left, the others right.
std::string layout(const std::vector<std::vector<std::string>>& rows,
                   const std::vector<bool>& left) {
    // The flags in left set the number of columns. A row may have fewer cells, but one with more
    // would index past widths and left, so a new column needs a heading, a cell and a flag
    // together.
    std::vector<std::size_t> widths(left.size(), 0);
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], width_of(row[c]));
        }
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The first pass took the largest width of each column over every row, heading
            // included, so this unsigned subtraction cannot wrap below zero.
            const std::string pad(widths[c] - width_of(row[c]), ' ');
            line += c ? "  " : "";
            // Padding is added as counted spaces, as a printf field width would count bytes and
            // misalign names with accents.
            line += left[c] ? row[c] + pad : pad + row[c];
        }
        // Drops the padding that a left-aligned last cell leaves at the end of the line. For a
        // line of spaces alone the search returns npos, and adding 1 wraps to 0, so the whole line
        // is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

// The "*" takes the precision from decimals, so one format serves both the means with two decimals
// and the whole percentages.
std::string fixed(double value, int decimals) {
    return format_text("%.*f", decimals, value);
}

} // namespace

// Sorts seat numbers rather than the players themselves, because the seat is printed beside the
// name and is the player's index in result.players.
std::string game_table(const GameResult& result) {
    std::vector<std::size_t> order(result.players.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
        order[p] = p;
    }
    // Stability keeps players of equal rank in seat order: ranks 2, 1, 1 for seats 0, 1, 2 give
    // the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return result.players[a].rank < result.players[b].rank;
    });
    std::vector<std::vector<std::string>> rows = {{"rank", "player", "score", "ants", "hills",
                                                   "status", "ignored", "median", "slowest",
                                                   "cpu"}};
    for (std::size_t p : order) {
        const PlayerResult& player = result.players[p];
        // The cells follow the order of the headings above and of the alignment flags below, where
        // the player and status columns are the ones aligned left.
        rows.push_back({std::to_string(player.rank), std::to_string(p) + " " + player.name,
                        std::to_string(player.score), std::to_string(player.ants),
                        std::to_string(player.hills), status_name(player.status),
                        std::to_string(player.ignored_orders), milliseconds(player.median_us),
                        milliseconds(player.max_us), milliseconds(player.cpu_median_us)});
    }
    return "game over after " + std::to_string(result.turns) + " turns: " + result.end_reason +
           "\n" +
           layout(rows, {false, true, false, false, false, true, false, false, false, false}) +
           "folder: " + result.folder.string() + "\n";
}

// A player that stayed to the end still gets a block when at least one of its orders was ignored.
bool needs_failure_block(const PlayerResult& player) {
    return left_the_game(player.status) || player.ignored_orders > 0;
}

// The seat indexes result.players unchecked, so it must be below the number of players. It also
// picks the folder whose game.log is named at the end.
std::string failure_block(const GameResult& result, std::size_t seat,
                          const std::vector<std::string>& stderr_tail) {
    const PlayerResult& player = result.players[seat];
    std::string block =
        std::to_string(seat) + " " + player.name + ": " + status_name(player.status);
    // The turn is optional, so it is tested before it is dereferenced. Without one, the block
    // shows the status alone and leaves out the reason too.
    if (left_the_game(player.status) && player.left_turn) {
        block += " at turn " + std::to_string(*player.left_turn) + "\n  reason: " + player.reason;
    }
    block += "\n";
    if (stderr_tail.empty()) {
        block += "  standard error: nothing written\n";
    } else {
        block += "  standard error, last lines:\n";
        for (const std::string& line : stderr_tail) {
            block += "    " + line + "\n";
        }
    }
    block += "  ignored orders: " + std::to_string(player.ignored_orders);
    // The count is printed even when it is 0; the place of the first ignored order follows if
    // there is one.
    block += player.first_ignored.empty() ? "" : ", the first at " + player.first_ignored;
    block +=
        "\n  log: " + (seat_folder(result.folder, static_cast<int>(seat)) / "game.log").string() +
        "\n";
    return block;
}

// Builds one line without a line break, which is left to the caller. Players come in seat order,
// not by rank: seat 0 named "x" with 5 ants and 3 points on turn 12 of 500 gives "turn 12/500  0 x
// 5a 3pt".
std::string progress_line(int turn, int turn_limit, const std::vector<PlayerResult>& players) {
    std::string line = "turn " + std::to_string(turn) + "/" + std::to_string(turn_limit);
    for (std::size_t p = 0; p < players.size(); ++p) {
        line += "  " + std::to_string(p) + " " + players[p].name + " " +
                std::to_string(players[p].ants) + "a " + std::to_string(players[p].score) + "pt";
    }
    return line;
}

// Rows keep the order of summary.bots, as nothing is sorted here. The shown names are looked up by
// the same index, so names and bots must run in parallel.
std::string tournament_table(const TournamentSummary& summary) {
    std::vector<std::vector<std::string>> rows = {{"bot", "rating", "games", "wins", "mean rank",
                                                   "mean score", "timeouts", "crashes", "ignored",
                                                   "median", "slowest", "cpu"}};
    const std::vector<std::string> names = shown_names(summary);
    for (std::size_t b = 0; b < summary.bots.size(); ++b) {
        const BotSummary& bot = summary.bots[b];
        rows.push_back({names[b], rating_text(bot.rating), std::to_string(bot.games),
                        std::to_string(bot.wins), fixed(bot.mean_rank, 2), fixed(bot.mean_score, 2),
                        std::to_string(bot.timeouts), std::to_string(bot.crashes),
                        std::to_string(bot.ignored_orders), milliseconds(bot.median_us),
                        milliseconds(bot.max_us), milliseconds(bot.cpu_median_us)});
    }
    return std::to_string(summary.games) + (summary.games == 1 ? " game" : " games") +
           "; ratings on the Elo scale around a mean of 0, with their 95% intervals\n" +
           layout(rows, {true, false, false, false, false, false, false, false, false, false, false,
                         false});
}

// Columns are headed by number instead of name, which keeps them narrow; each row label pairs the
// number with the name, so "2 x" explains column 2.
std::string pairs_table(const TournamentSummary& summary) {
    const std::vector<std::string> names = shown_names(summary);
    // The heading starts with an empty cell above the row labels. Each bot then adds a heading and
    // an alignment flag together, so left always matches the row length.
    std::vector<std::vector<std::string>> rows = {{""}};
    std::vector<bool> left = {true};
    for (std::size_t b = 0; b < names.size(); ++b) {
        rows.front().push_back(std::to_string(b + 1));
        left.push_back(false);
    }
    for (std::size_t a = 0; a < names.size(); ++a) {
        std::vector<std::string> row = {std::to_string(a + 1) + " " + names[a]};
        for (std::size_t b = 0; b < names.size(); ++b) {
            const PairRecord& record = summary.pairs[a][b];
            // A bot has no record against itself, and a pair that has not met would divide by
            // zero, so both show "-". Otherwise 3 points from 4 meetings become 100.0 * 3 / 4,
            // shown as "75% of 4".
            row.push_back(a == b || record.meetings == 0
                              ? "-"
                              : fixed(100.0 * record.points / record.meetings, 0) + "% of " +
                                    std::to_string(record.meetings));
        }
        rows.push_back(std::move(row));
    }
    return "how often the row's bot finished above the column's (level counts half), of their "
           "meetings\n" +
           layout(rows, left);
}

} // namespace arena
