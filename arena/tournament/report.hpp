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

} // namespace arena
