#pragma once

#include <string>
#include <vector>

#include "match/game.hpp"
#include "tournament/tournament.hpp"

namespace arena {

// The final table of one game: rank, player, score, ants, hills, status,
// median and slowest answer time.
std::string game_table(const GameResult& result);

// The live progress line: turn, then ants and score per player.
std::string progress_line(int turn, int turn_limit, const std::vector<PlayerResult>& players);

// The table of a tournament, one line per bot.
std::string tournament_table(const std::vector<BotSummary>& summaries, int games);

} // namespace arena
