#pragma once

// How a run takes up the folder of a tournament: the plan it keeps is the one
// played, grown when more games are asked for, and each bot is checked
// against the fingerprint of the bot that played the games already there.

#include <vector>

#include "tournament/plan.hpp"

namespace arena {

struct SettleOptions {
    // The chunk asked for replaces the one kept, as a plan printed anew
    // numbers its lines anew.
    bool new_chunk = false;
    // The games of a bot whose files changed are played again, where
    // otherwise the run is refused.
    bool replay_changed = false;
    // The run plays some of the games only (--only, as a plan line does), so
    // it may name fewer games than the folder's plan has.
    bool some_games = false;
};

// The plan a run plays in its folder, and what taking it up changes.
struct SettledPlan {
    TournamentPlan plan;
    // Lines for the user: the tournament grown, games to be played again,
    // fingerprints that nothing could be checked against.
    std::vector<std::string> notes;
    // Games played by an earlier version of a bot, whose folders go so that
    // they are played again.
    std::vector<int> replayed;
    // Whether plan.json is to be written.
    bool write = false;
};

// Decides the plan, reading the folder and changing nothing. A folder
// without a plan takes the one asked for. Throws a usage Error when the folder
// keeps another tournament (every difference named), fewer games are asked
// for than it has (unless some_games), or a bot has changed since its games
// there were played (unless replay_changed), naming the bot and its files.
// Fingerprints are compared only where both plans have them.
SettledPlan settle_plan(const TournamentPlan& asked, const SettleOptions& options);

// Makes the folder hold the settled plan: removes the folders of the games to
// play again, then writes plan.json, so that a run stopped between the two
// finds the bot changed again and clears the rest. Throws a system Error.
void commit_plan(const SettledPlan& settled);

// Both steps at once.
TournamentPlan remember_plan(const TournamentPlan& asked, const SettleOptions& options = {});

} // namespace arena
