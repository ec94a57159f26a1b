#pragma once

// A tournament's table and its matrix of meetings as comma-separated values,
// for spreadsheets: plain numbers, one heading line, a line per bot.

#include <string>

#include "tournament/summary.hpp"

namespace arena {

// bot, name, rating, interval, games, wins, mean_rank, mean_score, timeouts,
// crashes, ignored_orders, median_ms, slowest_ms, cpu_ms; best rating first,
// as the table is. A time not measured is an empty field.
std::string tournament_csv(const TournamentSummary& summary);

// A heading of "bot" and each bot's shown name, then per bot its name and
// the percentage of its meetings with each other bot in which it finished
// above (level counts half); empty against itself and a bot it never met.
std::string pairs_csv(const TournamentSummary& summary);

} // namespace arena
