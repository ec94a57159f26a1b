#pragma once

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

} // namespace arena
