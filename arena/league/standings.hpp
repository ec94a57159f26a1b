#pragma once

// The league's table as `show`, `/league.json` and the page give it: every
// bot with its rating and interval from the fit over all of the league's
// games, its tallies, and why it plays no more where it does not.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "league/league.hpp"

namespace arena {

struct Standings {
    std::int64_t games = 0;
    // The games the ratings were fitted to; fewer than games only while a
    // runner has a fit under way.
    std::int64_t fitted = 0;
    // Rated bots best first, then those that have not played; retired bots
    // only when asked for.
    std::vector<LeagueBot> bots;
    // By bot id.
    std::map<std::int64_t, std::map<std::int64_t, PairRecord>> pairs;
};

// Reads the table. When no runner is at work and the stored ratings are
// older than the games (a runner was killed), the ratings are fitted again
// from the recorded games and stored.
Standings read_standings(League& league, bool all, bool with_pairs);

// Fits the ratings of every recorded game and stores them.
void refit_and_store(LeagueStore& store);

std::string standings_table(const Standings& standings);
std::string standings_json(const Standings& standings);
// How often each bot finished above each other one, over their meetings.
std::string standings_matrix(const Standings& standings);

// The state of a bot in words: "active", "retired" or "suspended".
std::string bot_state(const LeagueBot& bot);

// A time in milliseconds since 1970 as local "YYYY-MM-DD HH:MM".
std::string local_time(std::int64_t ms);

} // namespace arena
