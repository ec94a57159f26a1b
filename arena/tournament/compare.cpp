#include "tournament/compare.hpp"

#include "util/error.hpp"

namespace arena {

namespace {

int seat_of(const ComparePlan& compare, int pair) {
    const int maps = static_cast<int>(compare.plan.maps.size());
    return ((pair - 1) / maps) % compare.seats;
}

double points(int rank, int other_rank) {
    return rank < other_rank ? 1.0 : rank == other_rank ? 0.5 : 0.0;
}

} // namespace

ComparePlan make_compare_plan(const CompareOptions& options) {
    TournamentOptions tournament;
    tournament.bots = {options.candidate, options.baseline};
    tournament.bots.insert(tournament.bots.end(), options.opponents.begin(),
                           options.opponents.end());
    tournament.map_files = options.map_files;
    tournament.games = options.max_games - options.max_games % 2;
    tournament.settings = options.settings;
    tournament.folder = options.folder;
    ComparePlan compare;
    compare.plan = make_plan(tournament, "compare");
    compare.seats = options.opponents.empty() ? 2 : static_cast<int>(options.opponents.size()) + 1;
    for (const PlanMap& map : compare.plan.maps) {
        if (map.players != compare.seats) {
            throw Error::usage(map.file + " is a map for " + std::to_string(map.players) +
                               " players; a comparison " +
                               (options.opponents.empty()
                                    ? std::string("without opponents needs 2")
                                    : "with " + std::to_string(options.opponents.size()) +
                                          " opponents needs " + std::to_string(compare.seats)));
        }
    }
    if (compare.plan.games < 2) {
        throw Error::usage("a comparison needs at least 2 games");
    }
    return compare;
}

std::pair<PlannedGame, PlannedGame> pair_games(const ComparePlan& compare, int pair) {
    const TournamentPlan& plan = compare.plan;
    const int maps = static_cast<int>(plan.maps.size());
    const int seat = seat_of(compare, pair);
    const auto make = [&](int number, const std::string& tested, const std::string& other) {
        PlannedGame game;
        game.number = number;
        game.folder = game_folder(plan, number);
        game.map = plan.maps[static_cast<std::size_t>((pair - 1) % maps)].file;
        game.seed = plan.seed + static_cast<std::uint32_t>((pair - 1) / (maps * compare.seats));
        std::size_t next_opponent = 2;
        for (int s = 0; s < compare.seats; ++s) {
            if (s == seat) {
                game.seats.push_back(tested);
            } else if (compare.head_to_head()) {
                game.seats.push_back(other);
            } else {
                game.seats.push_back(plan.bots[next_opponent++]);
            }
        }
        return game;
    };
    const std::string& candidate = plan.bots[0];
    const std::string& baseline = plan.bots[1];
    return {make(2 * pair - 1, candidate, baseline), make(2 * pair, baseline, candidate)};
}

double pair_score(const ComparePlan& compare, int pair, const GameResult& candidate_seated,
                  const GameResult& baseline_seated) {
    const auto seat = static_cast<std::size_t>(seat_of(compare, pair));
    const int first = candidate_seated.players.at(seat).rank;
    const int second = baseline_seated.players.at(seat).rank;
    if (!compare.head_to_head()) {
        return points(first, second);
    }
    // The other seat holds the other bot of the two.
    const std::size_t other = 1 - seat;
    return (points(first, candidate_seated.players.at(other).rank) +
            points(baseline_seated.players.at(other).rank, second)) /
           2;
}

} // namespace arena
