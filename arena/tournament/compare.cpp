// The pairs of a comparison, their scores and its stopping rule.
#include "tournament/compare.hpp"

#include "util/error.hpp"

#include "util/rng.hpp"

namespace arena {

namespace {

// A bijection of 32-bit numbers that scatters neighbours: each step (an odd
// multiplication, a shift folded in by exclusive or) can be undone.
std::uint32_t scatter(std::uint32_t x) {
    // The upper 16 bits pass through unchanged, so the lower ones can be recovered from them; the
    // same holds for the two later shifts.
    x ^= x >> 16;
    // An odd factor is one to one modulo 2³²; an even one would send two inputs to the same output
    // and let two pairs share a seed.
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Ranks count from the best, so the lower rank wins the point: rank 1 against 3 gives 1, equal
// ranks give ½.
double points(int rank, int other_rank) {
    return rank < other_rank ? 1.0 : rank == other_rank ? 0.5 : 0.0;
}

} // namespace

ComparePlan make_compare_plan(const CompareOptions& options) {
    TournamentOptions tournament;
    // The order is a rule: pair_games takes the candidate from index 0, the baseline from 1 and
    // the opponents from 2 on, and head_to_head counts exactly two bots.
    tournament.bots = {options.candidate, options.baseline};
    tournament.bots.insert(tournament.bots.end(), options.opponents.begin(),
                           options.opponents.end());
    tournament.map_files = options.map_files;
    // An odd limit is rounded down so that every game has its partner: 101 becomes 100, and 1
    // becomes 0, which is refused below.
    tournament.games = options.max_games - options.max_games % 2;
    tournament.settings = options.settings;
    tournament.folder = options.folder;
    ComparePlan compare;
    compare.plan = make_plan(tournament, "compare");
    compare.seats = options.opponents.empty() ? 2 : static_cast<int>(options.opponents.size()) + 1;
    for (const PlanMap& map : compare.plan.maps) {
        // pair_games fills compare.seats seats on whichever map a pair gets, so one map of another
        // size would break the pairs played on it.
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

std::uint32_t pair_seed(std::uint32_t seed, int pair) {
    // The comparison's seed picks a starting point far from that of any nearby
    // seed; the pairs count on from it, and the bijection keeps them apart.
    const auto start = static_cast<std::uint32_t>(mix_seed(seed, 0x636f6d70));
    // The unsigned sum wraps round past 2³² − 1, so different pairs still reach scatter with
    // different numbers.
    return scatter(start + static_cast<std::uint32_t>(pair));
}

int tested_seat(const ComparePlan& compare, int pair) {
    if (compare.head_to_head()) {
        return 0;
    }
    const int maps = static_cast<int>(compare.plan.maps.size());
    // With 2 maps and 3 seats, pairs 1 and 2 test seat 0, pairs 3 and 4 seat 1, pairs 5 and 6 seat
    // 2, and pair 7 seat 0 again.
    return ((pair - 1) / maps) % compare.seats;
}

std::pair<PlannedGame, PlannedGame> pair_games(const ComparePlan& compare, int pair) {
    const TournamentPlan& plan = compare.plan;
    const int maps = static_cast<int>(plan.maps.size());
    const int seat = tested_seat(compare, pair);
    // Both games come from this one function, so that nothing but the number, the folder and the
    // bots under test can differ between them.
    const auto make = [&](int number, const std::string& tested, const std::string& other) {
        PlannedGame game;
        game.number = number;
        game.folder = game_folder(plan, number);
        game.map = plan.maps[static_cast<std::size_t>((pair - 1) % maps)].file;
        game.seed = pair_seed(plan.seed, pair);
        // Opponents take the untested seats in their order: with two of them and seat 1 tested,
        // the seats hold bots[2], the tested bot, bots[3].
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
    const auto seat = static_cast<std::size_t>(tested_seat(compare, pair));
    const int first = candidate_seated.players.at(seat).rank;
    const int second = baseline_seated.players.at(seat).rank;
    if (!compare.head_to_head()) {
        // The two bots never met here, so their ranks are compared across the games: the candidate
        // second and the baseline third gives 1.
        return points(first, second);
    }
    // The other seat holds the other bot of the two.
    const std::size_t other = 1 - seat;
    // In the second game the baseline holds the tested seat, so the arguments change places to
    // keep the points the candidate's. A win and then a draw give (1 + ½) / 2 = 0.75.
    return (points(first, candidate_seated.players.at(other).rank) +
            points(baseline_seated.players.at(other).rank, second)) /
           2;
}

const char* stop_name(CompareStop stop) {
    switch (stop) {
    case CompareStop::going:
        return "going";
    case CompareStop::decided:
        return "decided";
    case CompareStop::failures:
        return "failures";
    case CompareStop::max_games:
        break;
    }
    return "max-games";
}

StoppingRule::StoppingRule(const ComparePlan& compare, const SprtSettings& sprt)
    : compare_(compare), sprt_(sprt),
      bounds_(sprt_bounds(sprt)), standing_{PairScores(compare.score_classes())} {}

bool StoppingRule::take(int game_number, const std::optional<GameResult>& result) {
    // A game without a result is stored as an empty optional, which differs from a game that has
    // not ended. When games 3 and 4 end before 1 and 2, they wait here, and one later call takes
    // both pairs.
    waiting_[game_number] = result;
    // The rule is asked again before each pair, so pairs already waiting when the test decides no
    // longer change the standing.
    while (stop() == CompareStop::going) {
        const auto first = waiting_.find(2 * next_ - 1);
        const auto second = waiting_.find(2 * next_);
        if (first == waiting_.end() || second == waiting_.end()) {
            break;
        }
        // take_pair gets references into waiting_ and reads next_ as the pair's number, so the
        // erasing and the counting come after it.
        take_pair(first->second, second->second);
        waiting_.erase(first);
        waiting_.erase(second);
        ++next_;
    }
    return stop() == CompareStop::going;
}

void StoppingRule::take_pair(const std::optional<GameResult>& first,
                             const std::optional<GameResult>& second) {
    // One failed game drops its partner's result as well; the scores, the LLR and the verdict stay
    // as they were.
    if (!first || !second) {
        ++standing_.failed_pairs;
        return;
    }
    standing_.scores.add(pair_score(compare_, next_, *first, *second));
    standing_.llr = sprt_llr(standing_.scores, sprt_);
    standing_.verdict = sprt_verdict(standing_.llr, bounds_);
}

bool StoppingRule::too_many_failures() const {
    // Five failed pairs against four scored stop the comparison; against five scored it takes a
    // sixth failure.
    return standing_.failed_pairs >= 5 && standing_.failed_pairs > standing_.scores.pairs();
}

CompareStop StoppingRule::stop() const {
    // A decision comes first, so a test that decides on the last planned pair is reported as
    // decided and not as max_games.
    if (standing_.verdict != SprtVerdict::undecided) {
        return CompareStop::decided;
    }
    if (too_many_failures()) {
        return CompareStop::failures;
    }
    return next_ > compare_.pairs() ? CompareStop::max_games : CompareStop::going;
}

} // namespace arena
