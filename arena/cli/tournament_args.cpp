// The arguments of arena tournament and the plan they describe; see
// tournament_args.hpp.

#include "cli/tournament_args.hpp"

#include "cli/steps.hpp"
#include "match/bots.hpp"
#include "tournament/runner.hpp"
#include "util/error.hpp"

namespace arena {

namespace {

// The most games one tournament plans.
constexpr int kMaxGames = 1'000'000;
// The upper bound that --jobs accepts; the lower one is 1.
constexpr int kMaxJobs = 1024;
// Games per plan line unless told.
constexpr int kDefaultChunk = 1;

} // namespace

// The parser is tied to the fields of args, so args must outlive it. Options left out keep the
// empty optional or false that TournamentArgs starts with, which lets later code tell "not given"
// from a value and choose the default itself.
OptionParser tournament_options(TournamentArgs& args) {
    OptionParser parser("arena tournament");
    parser
        .texts("map", "FILE",
               "a map to play on; repeat for more (default: the shipped maps\n"
               "for the number of bots)",
               args.map_files)
        .integer("games", "N",
                 "number of games (default: maps x bots, every seat of every map);\n"
                 "more than the folder has grows the tournament",
                 args.games, 1, kMaxGames)
        .integer("jobs", "N",
                 "games played at once (default: the number of cores; 1 in plan lines)", args.jobs,
                 1, kMaxJobs)
        .text("bot-cpus", "LIST",
              "keep each bot to cores of its own, shared out from these among the\n"
              "games at once (\"0-3,8\"; default: every core, when games at once x\n"
              "players fit; none: any core)",
              args.bot_cpus)
        .text("cgroup", "DIR",
              "a cgroup v2 folder of the arena's own for the bots' cgroups (as for play)",
              args.cgroup)
        .text("out", "DIR",
              "the tournament's folder (default: games/tournament-<timestamp>/);\n"
              "the same command on the same folder plays only the missing games",
              args.folder);
    // This helper takes the parser as an argument, so the chain of calls stops here and a new one
    // starts after it.
    add_keep_option(parser, args.keep,
                    "what a game's folder keeps: all, replays or results (default: all\n"
                    "up to 100 games, results for more)");
    parser.text("only", "LIST", "play only these games, for example 1-30 or 4,17-18", args.only)
        .flag("plan", "print commands that play the games, with absolute paths, and stop",
              args.plan)
        .integer("chunk", "N",
                 "with --plan: games per printed line (" + std::to_string(kDefaultChunk) + ")",
                 args.chunk, 1, kMaxGames)
        .flag("collect",
              "the table of the games under the PATHs; a PATH may be a\n"
              "tournament folder, a file of plan lines, game folders or trees",
              args.collect)
        .flag("missing", "with --collect: print only the plan lines of missing and failed games",
              args.missing)
        .flag("merge", "with --collect: rate games of different tournaments together", args.merge)
        .flag("matrix", "also print how often each bot finished above each other one", args.matrix)
        .flag("json", "print tournament.json instead of the table", args.json)
        .flag("csv", "print the table (and --matrix) as comma-separated values", args.csv)
        .flag("replay-changed",
              "play again the games of a bot whose files changed since they were\n"
              "played (otherwise such a run is refused)",
              args.replay_changed)
        .words(args.words);
    add_watch_options(parser, args.watch, Watched::games);
    add_delay_option(parser, args.delay);
    add_settings_options(parser, args.settings);
    return parser;
}

// Parses first and then checks combinations, so the order in which options were typed does not
// matter. Lines of a plan file come through here as well, so a new refusal also applies to them.
TournamentArgs read_args(const std::vector<std::string>& given) {
    TournamentArgs args;
    tournament_options(args).parse(given);
    if (args.watch.serve && (args.plan || args.collect)) {
        throw Error::usage(
            "--watch shows games played here; it goes with neither --plan nor --collect");
    }
    if (args.plan && args.collect) {
        throw Error::usage("--plan and --collect do not go together");
    }
    // The table printed after a played tournament goes through the same printing code as
    // --collect. Without this check, --missing would replace that table with line numbers.
    if ((args.missing || args.merge) && !args.collect) {
        throw Error::usage("--missing and --merge go with --collect");
    }
    if (args.replay_changed && args.collect) {
        throw Error::usage("--replay-changed plays games; it does not go with --collect");
    }
    // The printing code tests --missing, then --json, then --csv, so beside either of the others
    // --csv would be dropped without a word.
    if (args.csv && (args.json || args.missing || args.plan)) {
        throw Error::usage("--csv prints the table; it goes with neither --json, --missing nor "
                           "--plan");
    }
    // Beside --only, --chunk is accepted without --plan; plan_of copies the value into the plan in
    // both cases.
    if (args.chunk && !args.plan && !args.only) {
        throw Error::usage("--chunk goes with --plan");
    }
    return args;
}

// The number of games matters when --keep was not given, as the default depends on it. Callers
// pass the count of the whole plan, not of the games picked with --only.
Keep keep_of(const TournamentArgs& args, int games) {
    return args.keep.value_or(default_keep(games));
}

// Takes the bots and folder from the caller, so a line of a plan file can be turned back into its
// plan without resolving bots or making a folder name. It leaves the fingerprints to plan_to_play.
TournamentPlan plan_of(const TournamentArgs& args, const std::vector<std::string>& bots,
                       const std::filesystem::path& folder) {
    if (bots.size() < 2) {
        throw Error::usage("a tournament needs at least 2 bots");
    }
    TournamentOptions options;
    options.bots = bots;
    options.map_files = named_maps(args.map_files);
    // The shipped maps are looked up by the number of bots, which is why that number is checked
    // first. Maps named with --map replace them altogether.
    if (options.map_files.empty()) {
        for (const auto& path : shipped_maps_or_refuse(static_cast<int>(bots.size()))) {
            options.map_files.push_back(path.string());
        }
    }
    // By default there is one game for each pairing of map and bot count: 3 maps and 4 bots give
    // 12 games.
    options.games = args.games.value_or(static_cast<int>(options.map_files.size() * bots.size()));
    options.settings = args.settings;
    options.folder = folder;
    TournamentPlan plan = make_plan(options);
    // The chunk is not among the options given to make_plan, so it is set on the finished plan.
    plan.chunk = args.chunk.value_or(kDefaultChunk);
    return plan;
}

// Resolves the bots, builds the plan from their portable forms, then adds the fingerprints.
// Without any bots on the command line the default ones play.
TournamentPlan plan_to_play(const TournamentArgs& args) {
    const std::vector<BotEntry> entries =
        resolve_bots(args.words.empty() ? default_bots() : args.words, args.settings);
    std::vector<std::string> bots;
    bots.reserve(entries.size());
    // Every game runs the bots as they are meant here, wherever it is played.
    for (const BotEntry& bot : entries) {
        bots.push_back(bot.portable);
    }
    // A new folder name is asked for when --out is absent. Continuing an earlier tournament
    // therefore needs its folder given with --out.
    const std::filesystem::path folder =
        args.folder ? std::filesystem::path(*args.folder) : fresh_folder("tournament-");
    TournamentPlan plan = plan_of(args, bots, folder);
    // One fingerprint per bot, pushed in the same order as the names handed to plan_of, so that
    // both lists can be matched by position.
    for (const BotEntry& bot : entries) {
        plan.fingerprints.push_back(fingerprint_bot(bot.portable, bot.command));
    }
    return plan;
}

} // namespace arena
