#pragma once

// What a tournament reports once its games are in: tournament.json, and the
// lines that name the games in which a bot left.

#include <string>
#include <vector>

#include "tournament/collect.hpp"
#include "tournament/summary.hpp"

namespace arena {

// tournament.json: the plan (settings, maps, bots), every planned game with its
// number, line, folder and state, the lines to play again, the table with the
// ratings and their intervals, and the pairwise records. Without a plan (games
// collected from folders of their own) it lists the games that were counted.
std::string tournament_json(const PlanAccount* account,
                            const std::vector<const FoundResult*>& counted,
                            const TournamentSummary& summary);

// The lines after a table that name every game in which a bot left (timed
// out, crashed, exited or flooded), with its folder and who left when and
// why; empty when none did. A run with a great many names the first few and
// counts the rest.
std::string departures_text(const std::vector<const FoundResult*>& games);

// The tournament.json of a collection, written into the folder of its plan
// when it has exactly one; a file that cannot be written adds its reason to
// problems.
std::string write_tournament_json(const Collection& collection, const TournamentSummary& summary,
                                  std::vector<std::string>& problems);

// Where each game of a plan stands, for standard error: the notes of the
// account, a count of the games done, failed and missing, the first failures
// with their reasons, the missing games and the plan lines that play again
// what is not done.
std::vector<std::string> account_report(const PlanAccount& account);

} // namespace arena
