#pragma once

#include <string>
#include <utility>
#include <vector>

#include "result/result.hpp"
#include "tournament/plan.hpp"

namespace arena {

// A comparison of a candidate with a baseline in pairs of games that differ
// only in which of the two holds one seat: the same map, seed and seat, and
// the same opponents in the other seats. Pair k (from 1) plays on map
// (k − 1) mod M, in seat ((k − 1) div M) mod P of the P seats, with the seed
// seed + (k − 1) div (M × P); its games are numbered 2k − 1 (the candidate
// seated) and 2k (the baseline seated). Without opponents the other seat of
// a two-player map holds the other of the two, so the pair's games are the
// same game with the two bots' seats swapped.
struct CompareOptions {
    // Written so that they mean the same wherever a game is played.
    std::string candidate;
    std::string baseline;
    std::vector<std::string> opponents;
    std::vector<std::string> map_files;
    Settings settings;
    int max_games = 0;
    std::filesystem::path folder;
};

struct ComparePlan {
    // Its bots: the candidate, the baseline, then the opponents; its games:
    // two per pair.
    TournamentPlan plan;
    int seats = 0;

    bool head_to_head() const { return plan.bots.size() == 2; }
    int pairs() const { return plan.games / 2; }
    // A pair of two games scored one against the other has three outcomes; a
    // head-to-head pair, the mean of two games, five.
    int score_classes() const { return head_to_head() ? 5 : 3; }
};

// Throws a usage Error for maps whose number of players does not fit (two
// without opponents, one more than the opponents with them) and for fewer
// than 2 games, and MapError for a map that cannot be read.
ComparePlan make_compare_plan(const CompareOptions& options);

// The games of pair k: the candidate seated, then the baseline seated.
std::pair<PlannedGame, PlannedGame> pair_games(const ComparePlan& compare, int pair);

// The candidate's score for pair k, from 0 to 1. With opponents: 1 when the
// candidate finished its game better ranked than the baseline finished the
// other, ½ when level, 0 when worse. Head to head: the mean of the candidate's
// points against the baseline in the two games (1 above, ½ level, 0 below).
double pair_score(const ComparePlan& compare, int pair, const GameResult& candidate_seated,
                  const GameResult& baseline_seated);

} // namespace arena
