// arena compare: the sequential test of a candidate bot against a baseline,
// from its arguments to its verdict.

#include "cli/commands.hpp"

#include <algorithm>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>

#include "cli/steps.hpp"
#include "cli/watching.hpp"
#include "map/map.hpp"
#include "match/bots.hpp"
#include "process/bot_user.hpp"
#include "rating/sprt.hpp"
#include "tournament/compare.hpp"
#include "tournament/compare_report.hpp"
#include "tournament/compare_run.hpp"
#include "tournament/progress.hpp"
#include "tournament/report.hpp"
#include "tournament/runner.hpp"
#include "util/error.hpp"
#include "util/options.hpp"

namespace arena {

namespace {

// Turns the arguments of a comparison into a plan of paired games, has them played and prints the
// verdict. read_compare_args fills CompareArgs through the parser and checks what the parser
// cannot; plan_compare resolves bots, maps and folder from it. compare_command then settles jobs,
// cores and confinement in RunOptions, and hands plan and options to run_compare. The order
// matters: the cores depend on the number of jobs, and the sandboxes on the finished play options.
const char* const kCompareUsage =
    "usage: arena compare [options] [--] CANDIDATE BASELINE [OPPONENT...]\n"
    "\n"
    "Plays pairs of games that differ only in which of CANDIDATE and BASELINE holds one\n"
    "seat (same map, seed, seat and opponents; without opponents the two swap seats on a\n"
    "two-player map) and stops as soon as a sequential probability ratio test decides\n"
    "between H0, the candidate is elo0 better, and H1, it is elo1 better.\n"
    "\n";

// The parser writes straight into these fields, so their initial values are the defaults of the
// options. A field is optional where leaving the option out has to be told apart from giving a
// value: without --jobs the number of cores is used, without --out a fresh folder.
struct CompareArgs {
    SprtSettings sprt{0, 20, 0.05, 0.05};
    int max_games = 4000;
    std::vector<std::string> map_files;
    Settings settings;
    std::optional<int> jobs;
    std::optional<std::string> bot_cpus;
    std::optional<std::string> cgroup;
    std::optional<std::string> folder;
    Keep keep = Keep::results;
    bool json = false;
    std::chrono::milliseconds delay{0};
    std::vector<std::string> words;
};

// Binds each option to a field of args, which must therefore outlive the parser and stay where it
// is. Nothing is read until parse is called, so the help can be printed from a CompareArgs that is
// then thrown away.
OptionParser compare_options(CompareArgs& args) {
    OptionParser parser("arena compare");
    // alpha and beta stay above zero because the bounds of a sequential probability ratio test are
    // logarithms of ratios of the two, which a zero would make infinite. max-games starts at 2,
    // the size of one pair.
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
        .text("bot-cpus", "LIST",
              "keep each bot to cores of its own, shared out from these (default:\n"
              "every core, when games at once x seats fit; none: any core)",
              args.bot_cpus)
        .text("cgroup", "DIR",
              "a cgroup v2 folder of the arena's own for the bots' cgroups (as for play)",
              args.cgroup)
        .text("out", "DIR", "the folder of the games (default: games/compare-<timestamp>/)",
              args.folder);
    add_keep_option(parser, args.keep, "what a game's folder keeps: all, replays or results");
    parser.flag("json", "print compare.json at the end instead of the verdict", args.json)
        .words(args.words);
    add_delay_option(parser, args.delay);
    add_settings_options(parser, args.settings);
    return parser;
}

// Refuses what no single option's range can catch: the number of bots, and the order of the two
// hypotheses.
CompareArgs read_compare_args(const std::vector<std::string>& given) {
    CompareArgs args;
    compare_options(args).parse(given);
    // One word more than there are seats is allowed, since candidate and baseline take turns in
    // one seat. With 10 seats at most, that is 11 words: the two of them and 9 opponents.
    if (args.words.size() < 2 || args.words.size() > static_cast<std::size_t>(kMaxPlayers) + 1) {
        throw Error::usage("a comparison needs a candidate, a baseline and up to " +
                           std::to_string(kMaxPlayers - 1) + " opponents");
    }
    // Equal values are refused too, as H0 and H1 would then be the same hypothesis. Written as a
    // negation, the test also refuses a NaN, which compares false with everything.
    if (!(args.sprt.elo0 < args.sprt.elo1)) {
        throw Error::usage("--elo0 must be below --elo1");
    }
    return args;
}

// Relies on resolve_bots returning the bots in the order of the words: the first is the candidate,
// the second the baseline, the rest opponents. read_compare_args has made sure that the first two
// exist.
ComparePlan plan_compare(const CompareArgs& args) {
    std::vector<std::string> portable;
    for (const BotEntry& bot : resolve_bots(args.words, args.settings)) {
        portable.push_back(bot.portable);
    }
    CompareOptions options;
    options.candidate = portable[0];
    options.baseline = portable[1];
    options.opponents.assign(portable.begin() + 2, portable.end());
    options.map_files = named_maps(args.map_files);
    // Only one of candidate and baseline sits in a game with opponents, so 3 opponents make 4
    // seats. Without opponents the two play each other on 2 seats.
    const int seats =
        options.opponents.empty() ? 2 : static_cast<int>(options.opponents.size()) + 1;
    if (options.map_files.empty()) {
        for (const auto& path : shipped_maps_or_refuse(seats)) {
            options.map_files.push_back(path.string());
        }
    }
    options.settings = args.settings;
    options.max_games = args.max_games;
    // fresh_folder is called only when --out was not given.
    options.folder = args.folder ? std::filesystem::path(*args.folder) : fresh_folder("compare-");
    return make_compare_plan(options);
}

} // namespace

// Returns 0 also when the games ran out before the test decided; only a stop because of failed
// pairs gives 1. Bad arguments leave as an Error.
int compare_command(const std::vector<std::string>& given) {
    if (asks_for_help(given)) {
        CompareArgs defaults;
        std::cout << kCompareUsage << compare_options(defaults).help();
        return 0;
    }
    const CompareArgs args = read_compare_args(given);
    const ComparePlan compare = plan_compare(args);
    RunOptions run;
    run.arena = arena_directory() / "arena";
    // hardware_concurrency may return 0 when the number is unknown; max turns that into one game
    // at a time.
    run.jobs =
        args.jobs.value_or(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    run.keep = args.keep;
    run.play_options = delay_options(args.delay);
    run.cores = pinned_cores(args.bot_cpus, run.jobs, most_seats(compare.plan));
    const std::optional<std::filesystem::path> cgroups = cgroup_folder(args.cgroup);
    const Confinement confinement = choose_confinement(args.settings, cgroups);
    const std::vector<std::string> confining = confinement_options(confinement, cgroups);
    // The confinement's options must join the play options before keep_sandboxes and run_compare,
    // which both read them.
    run.play_options.insert(run.play_options.end(), confining.begin(), confining.end());
    run.reserves_bot_users = confinement.confined && bots_have_users();
    // Collects the games that start at once, for the sandboxes to be prepared with. Games come in
    // pairs, so the loop can overshoot by one: with 3 jobs it takes pairs 1 and 2, four games, and
    // the resize below drops the last. The min keeps the resize from adding empty games when the
    // plan has fewer than the jobs.
    std::vector<PlannedGame> first;
    for (int pair = 1; pair <= compare.pairs() && std::ssize(first) < run.jobs; ++pair) {
        auto [one, other] = pair_games(compare, pair);
        first.push_back(std::move(one));
        first.push_back(std::move(other));
    }
    first.resize(std::min(first.size(), static_cast<std::size_t>(run.jobs)));
    // Not used again by name, but it has to stay in scope until run_compare has returned.
    const std::optional<SandboxKeeper> keeper =
        keep_sandboxes(confinement, cgroups, args.settings, run.play_options,
                       first_games_views(std::move(first), args.settings));
    std::cerr << "arena: comparing " << compare.plan.bots[0] << " with " << compare.plan.bots[1]
              << ": H0 " << args.sprt.elo0 << ", H1 " << args.sprt.elo1 << " Elo, at most "
              << compare.plan.games << " games, " << run.jobs << " at once, folder "
              << compare.plan.folder.string() << pinning_description(run) << "\n";
    // With --json standard output is for a program: the progress goes to
    // standard error, so that the output stays the one JSON document.
    std::ostream& shown = args.json ? std::cerr : std::cout;
    // The terminal check asks about the same stream that shown refers to, so redirecting the other
    // one changes nothing.
    ProgressReport progress(shown, std::cerr,
                            ::isatty(args.json ? STDERR_FILENO : STDOUT_FILENO) != 0);
    const CompareRun result = run_compare(compare, args.sprt, args.settings, run, progress);
    if (args.json) {
        std::cout << result.json;
    } else {
        // The pointers refer into result.departures, which stays unchanged until the function
        // returns.
        std::vector<const FoundResult*> departures;
        for (const FoundResult& game : result.departures) {
            departures.push_back(&game);
        }
        std::cout << standing_line(result.standing, sprt_bounds(args.sprt)) << "\n"
                  << verdict_text(result.standing, args.sprt, compare.head_to_head()) << "\n"
                  << departures_text(departures);
    }
    warn_if_loaded(result.close_answers, "play fewer games at once (--jobs)");
    // Checked after the output, so a run stopped by failures still prints its standing or its
    // JSON.
    if (result.stop == CompareStop::failures) {
        std::cerr << "arena: stopped: " << result.standing.failed_pairs
                  << " pairs had a game without a result\n";
        return 1;
    }
    return 0;
}

} // namespace arena
