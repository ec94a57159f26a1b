#pragma once

// The tables a game prints: its players' results, and the block of each
// player that left the game or had orders ignored.

#include <string>
#include <vector>

#include "match/game.hpp"
#include "tournament/summary.hpp"

namespace arena {

// The final table of one game: rank, player, score, ants, hills, status,
// ignored orders, median and slowest answer time.
std::string game_table(const GameResult& result);

// Whether a player gets a block of its own after the table: it left the game,
// or orders of it were ignored.
bool needs_failure_block(const PlayerResult& player);

// The block of one player: its status, the turn it left and why, the last
// lines of its standard error (as given, oldest first), its ignored orders
// with the first of them, and the path of its game.log.
std::string failure_block(const GameResult& result, std::size_t seat,
                          const std::vector<std::string>& stderr_tail);

// The live progress line: turn, then ants and score per player.
std::string progress_line(int turn, int turn_limit, const std::vector<PlayerResult>& players);

// The table of a tournament, one line per bot, best rating first.
std::string tournament_table(const TournamentSummary& summary);

// How often each bot finished above each other one, over their meetings.
std::string pairs_table(const TournamentSummary& summary);

} // namespace arena
