#include "cli/commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <unistd.h>

#include "cli/steps.hpp"
#include "map/map.hpp"
#include "match/bots.hpp"
#include "rating/sprt.hpp"
#include "tournament/compare.hpp"
#include "tournament/runner.hpp"
#include "util/error.hpp"
#include "util/files.hpp"
#include "util/json_fields.hpp"
#include "util/options.hpp"

namespace arena {

namespace {

const char* const kCompareUsage =
    "usage: arena compare [options] [--] CANDIDATE BASELINE [OPPONENT...]\n"
    "\n"
    "Plays pairs of games that differ only in which of CANDIDATE and BASELINE holds one\n"
    "seat (same map, seed, seat and opponents; without opponents the two swap seats on a\n"
    "two-player map) and stops as soon as a sequential probability ratio test decides\n"
    "between H0, the candidate is elo0 better, and H1, it is elo1 better.\n"
    "\n";

struct CompareArgs {
    SprtSettings sprt{0, 20, 0.05, 0.05};
    int max_games = 4000;
    std::vector<std::string> map_files;
    Settings settings;
    std::optional<int> jobs;
    std::optional<std::string> folder;
    std::optional<Keep> keep;
    bool json = false;
    std::vector<std::string> words;
};

OptionParser compare_options(CompareArgs& args) {
    OptionParser parser("arena compare");
    parser.number("elo0", "E", "the difference under H0, in Elo", args.sprt.elo0, -1000, 1000)
        .number("elo1", "E", "the difference under H1, in Elo", args.sprt.elo1, -1000, 1000)
        .number("alpha", "A", "the chance to accept H1 when H0 holds", args.sprt.alpha, 1e-6, 0.5)
        .number("beta", "B", "the chance to accept H0 when H1 holds", args.sprt.beta, 1e-6, 0.5)
        .integer("max-games", "N", "stop undecided after N games", args.max_games, 2, 1'000'000)
        .texts("map", "FILE",
               "a map to play on; repeat for more (default: the shipped maps for\n"
               "the number of seats)",
               args.map_files)
        .integer("jobs", "N", "games played at once (default: the number of cores)", args.jobs, 1,
                 1024)
        .text("out", "DIR", "the folder of the games (default: games/compare-<timestamp>/)",
              args.folder);
    add_keep_option(parser, args.keep,
                    "what a game's folder keeps: all, replays or results (results)");
    parser.flag("json", "print compare.json at the end instead of the verdict", args.json)
        .words(args.words);
    add_settings_options(parser, args.settings);
    return parser;
}

CompareArgs read_compare_args(const std::vector<std::string>& given) {
    CompareArgs args;
    compare_options(args).parse(given);
    if (args.words.size() < 2 || args.words.size() > static_cast<std::size_t>(kMaxPlayers) + 1) {
        throw Error::usage("a comparison needs a candidate, a baseline and up to " +
                           std::to_string(kMaxPlayers - 1) + " opponents");
    }
    if (!(args.sprt.elo0 < args.sprt.elo1)) {
        throw Error::usage("--elo0 must be below --elo1");
    }
    return args;
}

std::string signed_elo(double elo) {
    if (std::isinf(elo)) {
        return elo > 0 ? "+inf" : "-inf";
    }
    char text[32];
    // Adding zero turns a negative zero into a positive one.
    std::snprintf(text, sizeof text, "%+.1f", elo + 0.0);
    return text;
}

std::string number_text(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The state of the test after the pairs scored so far.
struct Standing {
    PairScores scores;
    double llr = 0;
    SprtVerdict verdict = SprtVerdict::undecided;
    int failed_pairs = 0;
};

std::string standing_line(const Standing& standing, const SprtBounds& bounds) {
    const EloEstimate estimate = elo_estimate(standing.scores);
    return std::to_string(standing.scores.pairs()) + " pairs (" +
           std::to_string(2 * standing.scores.pairs()) + " games): elo " +
           signed_elo(estimate.elo) + " (95%: " + signed_elo(estimate.low) + " to " +
           signed_elo(estimate.high) + "), LLR " + number_text(standing.llr, 2) + " (" +
           number_text(bounds.lower, 2) + " to " + number_text(bounds.upper, 2) + ")";
}

std::string verdict_text(SprtVerdict verdict, const SprtSettings& sprt) {
    const std::string rates =
        " (alpha " + number_text(sprt.alpha, 3) + ", beta " + number_text(sprt.beta, 3) + ")";
    switch (verdict) {
    case SprtVerdict::h1:
        return "H1 accepted: the candidate is " + signed_elo(sprt.elo1) +
               " Elo better rather than " + signed_elo(sprt.elo0) + rates;
    case SprtVerdict::h0:
        return "H0 accepted: the candidate is " + signed_elo(sprt.elo0) +
               " Elo better rather than " + signed_elo(sprt.elo1) + rates;
    case SprtVerdict::undecided:
        break;
    }
    return "no decision: the LLR stayed between its bounds";
}

const char* verdict_name(SprtVerdict verdict) {
    return verdict == SprtVerdict::h1 ? "H1" : verdict == SprtVerdict::h0 ? "H0" : "none";
}

std::string compare_json(const ComparePlan& compare, const CompareArgs& args,
                         const Standing& standing, bool stopped_early) {
    const SprtBounds bounds = sprt_bounds(args.sprt);
    const EloEstimate estimate = elo_estimate(standing.scores);
    const TournamentPlan& plan = compare.plan;
    nlohmann::ordered_json maps = nlohmann::ordered_json::array();
    for (const PlanMap& map : plan.maps) {
        maps.push_back(map.file);
    }
    const std::vector<std::string> opponents(plan.bots.begin() + 2, plan.bots.end());
    nlohmann::ordered_json document = {{"version", 1},
                                       {"id", plan.id},
                                       {"folder", plan.folder.string()},
                                       {"candidate", plan.bots[0]},
                                       {"baseline", plan.bots[1]},
                                       {"opponents", opponents},
                                       {"maps", maps},
                                       {"settings", plan.settings},
                                       {"seed", plan.seed},
                                       {"elo0", args.sprt.elo0},
                                       {"elo1", args.sprt.elo1},
                                       {"alpha", args.sprt.alpha},
                                       {"beta", args.sprt.beta},
                                       {"max_games", plan.games},
                                       {"pairs", standing.scores.pairs()},
                                       {"games", 2 * standing.scores.pairs()},
                                       {"failed_pairs", standing.failed_pairs},
                                       {"pair_scores", standing.scores.counts()},
                                       {"llr", standing.llr},
                                       {"lower_bound", bounds.lower},
                                       {"upper_bound", bounds.upper},
                                       {"elo", json::number_or_null(estimate.elo)},
                                       {"elo_low", json::number_or_null(estimate.low)},
                                       {"elo_high", json::number_or_null(estimate.high)},
                                       {"decision", verdict_name(standing.verdict)},
                                       {"stopped", standing.verdict != SprtVerdict::undecided
                                                       ? "decided"
                                                   : stopped_early ? "failures"
                                                                   : "max-games"}};
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Pairs whose games have ended are scored in the order of the pairs, so that
// the decision does not depend on which game ended first.
class PairQueue {
public:
    PairQueue(const ComparePlan& compare, const SprtSettings& sprt)
        : compare_(compare), sprt_(sprt), bounds_(sprt_bounds(sprt)) {}

    // Takes a game's end; returns whether the test goes on.
    bool take(const GameOutcome& outcome) {
        ended_[outcome.game.number] = outcome.result;
        for (;; ++next_) {
            const auto first = ended_.find(2 * next_ - 1);
            const auto second = ended_.find(2 * next_);
            if (first == ended_.end() || second == ended_.end()) {
                break;
            }
            if (first->second && second->second) {
                standing_.scores.add(pair_score(compare_, next_, *first->second, *second->second));
                standing_.llr = sprt_llr(standing_.scores, sprt_);
                standing_.verdict = sprt_verdict(standing_.llr, bounds_);
            } else {
                ++standing_.failed_pairs;
            }
            ended_.erase(first);
            ended_.erase(second);
            progressed_ = true;
            if (standing_.verdict != SprtVerdict::undecided || too_many_failures()) {
                return false;
            }
        }
        return true;
    }

    // Whether a pair was scored since the last call.
    bool progressed() {
        const bool was = progressed_;
        progressed_ = false;
        return was;
    }

    bool too_many_failures() const {
        return standing_.failed_pairs >= 5 && standing_.failed_pairs > standing_.scores.pairs();
    }

    const Standing& standing() const { return standing_; }
    const SprtBounds& bounds() const { return bounds_; }

private:
    const ComparePlan& compare_;
    SprtSettings sprt_;
    SprtBounds bounds_;
    Standing standing_{PairScores(compare_.score_classes())};
    std::map<int, std::optional<GameResult>> ended_;
    int next_ = 1;
    bool progressed_ = false;
};

ComparePlan plan_compare(const CompareArgs& args) {
    std::vector<std::string> portable;
    for (const BotEntry& bot : resolve_bots(args.words)) {
        portable.push_back(bot.portable);
    }
    CompareOptions options;
    options.candidate = portable[0];
    options.baseline = portable[1];
    options.opponents.assign(portable.begin() + 2, portable.end());
    options.map_files = args.map_files;
    const int seats =
        options.opponents.empty() ? 2 : static_cast<int>(options.opponents.size()) + 1;
    if (options.map_files.empty()) {
        for (const auto& path : shipped_maps_or_refuse(seats)) {
            options.map_files.push_back(path.string());
        }
    }
    options.settings = args.settings;
    options.max_games = args.max_games;
    options.folder = args.folder ? std::filesystem::path(*args.folder) : fresh_folder("compare-");
    return make_compare_plan(options);
}

} // namespace

int compare_command(std::vector<std::string> given) {
    if (asks_for_help(given)) {
        CompareArgs defaults;
        std::cout << kCompareUsage << compare_options(defaults).help();
        return 0;
    }
    const CompareArgs args = read_compare_args(given);
    const ComparePlan compare = plan_compare(args);
    std::filesystem::create_directories(compare.plan.folder);
    std::vector<PlannedGame> games;
    for (int pair = 1; pair <= compare.pairs(); ++pair) {
        auto [first, second] = pair_games(compare, pair);
        games.push_back(std::move(first));
        games.push_back(std::move(second));
    }
    RunOptions run;
    run.arena = arena_directory() / "arena";
    run.jobs =
        args.jobs.value_or(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    run.keep = args.keep.value_or(Keep::results);
    const SprtBounds bounds = sprt_bounds(args.sprt);
    std::cerr << "arena: comparing " << compare.plan.bots[0] << " with " << compare.plan.bots[1]
              << ": H0 " << signed_elo(args.sprt.elo0) << ", H1 " << signed_elo(args.sprt.elo1)
              << " Elo, at most " << compare.plan.games << " games, " << run.jobs
              << " at once, folder " << compare.plan.folder.string() << "\n";
    const bool live = ::isatty(STDOUT_FILENO) != 0;
    PairQueue queue(compare, args.sprt);
    // Without a terminal, a line every ten pairs.
    int printed = 0;
    run_games(compare.plan, games, run, [&](const GameOutcome& outcome, const RunCounts&) {
        if (!outcome.result) {
            std::cerr << (live ? "\r\033[K" : "") << "arena: game " << outcome.game.number
                      << " failed; its pair is left out: " << outcome.failure << "\n";
        }
        const bool going = queue.take(outcome);
        if (queue.progressed()) {
            const int pairs = queue.standing().scores.pairs();
            if (live) {
                std::cout << "\r\033[K" << standing_line(queue.standing(), bounds) << std::flush;
            } else if (pairs % 10 == 0 && pairs != printed) {
                std::cout << standing_line(queue.standing(), bounds) << "\n" << std::flush;
                printed = pairs;
            }
        }
        return going;
    });
    if (live) {
        std::cout << "\r\033[K";
    }
    const Standing& standing = queue.standing();
    const std::string json = compare_json(compare, args, standing, queue.too_many_failures());
    write_file_atomically(compare.plan.folder / "compare.json", json);
    if (args.json) {
        std::cout << json;
    } else {
        if (live || standing.scores.pairs() != printed) {
            std::cout << standing_line(standing, bounds) << "\n";
        }
        std::cout << verdict_text(standing.verdict, args.sprt) << "\n";
    }
    if (queue.too_many_failures()) {
        std::cerr << "arena: stopped: " << standing.failed_pairs
                  << " pairs had a game without a result\n";
        return 1;
    }
    return 0;
}

} // namespace arena
