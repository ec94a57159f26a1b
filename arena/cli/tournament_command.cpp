#include "cli/commands.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "cli/steps.hpp"
#include "cli/tables.hpp"
#include "cli/watching.hpp"
#include "match/bots.hpp"
#include "match/keep.hpp"
#include "process/child.hpp"
#include "process/sandbox.hpp"
#include "result/timing.hpp"
#include "tournament/collect.hpp"
#include "tournament/plan.hpp"
#include "tournament/progress.hpp"
#include "tournament/report.hpp"
#include "tournament/runner.hpp"
#include "tournament/summary.hpp"
#include "util/clock.hpp"
#include "util/error.hpp"
#include "util/files.hpp"
#include "util/options.hpp"

namespace arena {

namespace {

const char* const kTournamentUsage =
    "usage: arena tournament [options] [--] [BOT...]          play a tournament\n"
    "       arena tournament [options] --plan [--chunk N] [--] [BOT...]\n"
    "                                                        print it as shell commands\n"
    "       arena tournament --collect [--missing] PATH...     the table of finished games\n"
    "\n";

const char* const kTournamentNote =
    "\n"
    "--seed gives the seed of the first games; later rounds count up from it.\n";

// The most games one tournament plans.
constexpr int kMaxGames = 1'000'000;
// Up to this many games a tournament keeps every file of its games by default.
constexpr int kKeepAllUpTo = 100;
constexpr int kMaxJobs = 1024;

struct TournamentArgs {
    std::vector<std::string> map_files;
    Settings settings;
    std::optional<int> games;
    std::optional<int> jobs;
    std::optional<std::string> folder;
    std::optional<std::string> only;
    std::optional<Keep> keep;
    std::optional<int> chunk;
    bool plan = false;
    bool collect = false;
    bool missing = false;
    bool merge = false;
    bool matrix = false;
    bool json = false;
    WatchChoice watch;
    std::vector<std::string> words;
};

OptionParser tournament_options(TournamentArgs& args) {
    OptionParser parser("arena tournament");
    parser
        .texts("map", "FILE",
               "a map to play on; repeat for more (default: the shipped maps\n"
               "for the number of bots)",
               args.map_files)
        .integer("games", "N", "number of games (default: maps x bots, every seat of every map)",
                 args.games, 1, kMaxGames)
        .integer("jobs", "N",
                 "games played at once (default: the number of cores; 1 in plan lines)", args.jobs,
                 1, kMaxJobs)
        .text("out", "DIR",
              "the tournament's folder (default: games/tournament-<timestamp>/);\n"
              "the same command on the same folder plays only the missing games",
              args.folder);
    add_keep_option(parser, args.keep,
                    "what a game's folder keeps: all, replays or results (default: all\n"
                    "up to 100 games, results for more)");
    parser.text("only", "LIST", "play only these games, for example 1-30 or 4,17-18", args.only)
        .flag("plan", "print commands that play the games, with absolute paths, and stop",
              args.plan)
        .integer("chunk", "N", "with --plan: games per printed line (1)", args.chunk, 1, kMaxGames)
        .flag("collect",
              "the table of the games under the PATHs; a PATH may be a\n"
              "tournament folder, a file of plan lines, game folders or trees",
              args.collect)
        .flag("missing", "with --collect: print only the plan lines of missing and failed games",
              args.missing)
        .flag("merge", "with --collect: rate games of different tournaments together", args.merge)
        .flag("matrix", "also print how often each bot finished above each other one", args.matrix)
        .flag("json", "print tournament.json instead of the table", args.json)
        .words(args.words);
    add_watch_options(parser, args.watch, Watched::games);
    add_settings_options(parser, args.settings);
    return parser;
}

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
    if ((args.missing || args.merge) && !args.collect) {
        throw Error::usage("--missing and --merge go with --collect");
    }
    if (args.chunk && !args.plan && !args.only) {
        throw Error::usage("--chunk goes with --plan");
    }
    return args;
}

Keep keep_of(const TournamentArgs& args, int games) {
    return args.keep.value_or(games <= kKeepAllUpTo ? Keep::all : Keep::results);
}

// The plan of the tournament the arguments describe, bots taken as written.
TournamentPlan plan_of(const TournamentArgs& args, const std::vector<std::string>& bots,
                       const std::filesystem::path& folder) {
    if (bots.size() < 2) {
        throw Error::usage("a tournament needs at least 2 bots");
    }
    TournamentOptions options;
    options.bots = bots;
    options.map_files = named_maps(args.map_files);
    if (options.map_files.empty()) {
        for (const auto& path : shipped_maps_or_refuse(static_cast<int>(bots.size()))) {
            options.map_files.push_back(path.string());
        }
    }
    options.games = args.games.value_or(static_cast<int>(options.map_files.size() * bots.size()));
    options.settings = args.settings;
    options.folder = folder;
    TournamentPlan plan = make_plan(options);
    plan.chunk = args.chunk.value_or(1);
    return plan;
}

// The plan of a tournament to play or print: the bots as they are meant here.
TournamentPlan plan_to_play(const TournamentArgs& args) {
    std::vector<std::string> words = args.words.empty() ? default_bots() : args.words;
    std::vector<std::string> bots;
    // Every game runs the bots as they are meant here, wherever it is played.
    for (const BotEntry& bot : resolve_bots(words)) {
        bots.push_back(bot.portable);
    }
    const std::filesystem::path folder =
        args.folder ? std::filesystem::path(*args.folder) : fresh_folder("tournament-");
    return plan_of(args, bots, folder);
}

int print_plan(const TournamentArgs& args) {
    if (args.only) {
        throw Error::usage("--only and --plan do not go together");
    }
    const TournamentPlan plan = plan_to_play(args);
    remember_plan(plan, true);
    std::vector<std::string> common = {(arena_directory() / "arena").string(),
                                       "tournament",
                                       "--out",
                                       plan.folder.string(),
                                       "--games",
                                       std::to_string(plan.games)};
    for (const PlanMap& map : plan.maps) {
        common.push_back("--map");
        common.push_back(map.file);
    }
    common.insert(common.end(), plan.settings.begin(), plan.settings.end());
    const std::vector<std::string> tail = {"--seed",  std::to_string(plan.seed),
                                           "--jobs",  std::to_string(args.jobs.value_or(1)),
                                           "--keep",  keep_name(keep_of(args, plan.games)),
                                           "--chunk", std::to_string(plan.chunk)};
    common.insert(common.end(), tail.begin(), tail.end());
    std::vector<std::string> bots = {"--"};
    bots.insert(bots.end(), plan.bots.begin(), plan.bots.end());
    const std::string head = shell_line(common);
    const std::string end = shell_line(bots);
    for (int first = 1; first <= plan.games; first += plan.chunk) {
        const int last = std::min(plan.games, first + plan.chunk - 1);
        const std::string only = first == last ? std::to_string(first)
                                               : std::to_string(first) + "-" + std::to_string(last);
        std::cout << head << " --only " << only << " " << end << "\n";
    }
    std::cerr << "arena: " << plan.games << " games of tournament " << plan.id << " in "
              << (plan.games + plan.chunk - 1) / plan.chunk << " lines; folder "
              << plan.folder.string() << "\n";
    return 0;
}

// A plan to account for, and the lines that play its games when they came
// from a file of plan lines.
struct PlanSource {
    TournamentPlan plan;
    std::filesystem::path folder;
    std::vector<int> lines;
};

// Reads a file of plan lines: each line is a tournament command with --out and
// --only. Lines of one tournament differ only in --only, so each distinct rest
// is read once.
std::vector<PlanSource> read_plan_lines(const std::filesystem::path& file,
                                        std::vector<std::string>& problems) {
    std::map<std::string, std::size_t> known;
    std::vector<PlanSource> sources;
    const std::string text = read_file(file);
    int number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string where = file.string() + ":" + std::to_string(number);
        if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') {
            continue;
        }
        try {
            std::vector<std::string> words = split_command(line);
            if (words.size() < 2 || words[1] != "tournament") {
                throw Error::usage("not a line of a tournament's plan");
            }
            words.erase(words.begin(), words.begin() + 2);
            const TournamentArgs args = read_args(words);
            if (!args.folder || !args.only) {
                throw Error::usage("a plan line names its --out folder and its --only games");
            }
            // The line without its --only value.
            std::string rest;
            for (std::size_t w = 0; w < words.size(); ++w) {
                if (words[w] == "--only") {
                    ++w;
                } else if (words[w].rfind("--only=", 0) != 0) {
                    rest += words[w] + "\n";
                }
            }
            auto found = known.find(rest);
            if (found == known.end()) {
                PlanSource source;
                source.folder = std::filesystem::path(*args.folder);
                try {
                    source.plan = plan_of(args, args.words, source.folder);
                } catch (const std::exception&) {
                    // Where the maps are not to be read, the folder's own plan serves.
                    const std::optional<TournamentPlan> kept = read_kept_plan(source.folder);
                    if (!kept) {
                        throw;
                    }
                    source.plan = *kept;
                }
                source.lines.assign(static_cast<std::size_t>(source.plan.games), 0);
                found = known.emplace(rest, sources.size()).first;
                sources.push_back(std::move(source));
            }
            PlanSource& source = sources[found->second];
            for (int game : parse_ranges(*args.only, source.plan.games)) {
                source.lines[static_cast<std::size_t>(game - 1)] = number;
            }
        } catch (const std::exception& error) {
            problems.push_back(where + ": " + error.what());
        }
    }
    return sources;
}

std::string tournament_label(const std::string& id) {
    return id.empty() ? "games played on their own" : "tournament " + id;
}

// Reports on standard error where each game of the plan stands.
void report_account(const PlanAccount& account) {
    for (const std::string& note : account.notes) {
        std::cerr << "arena: " << note << "\n";
    }
    const int failed = account.count(PlannedState::failed);
    const int missing = account.count(PlannedState::missing);
    std::cerr << "arena: " << tournament_label(account.plan.id) << " in " << account.folder.string()
              << ": " << account.plan.games << " games planned, "
              << account.count(PlannedState::done) << " done, " << failed << " failed, " << missing
              << " missing\n";
    // A lost machine can fail thousands of games: the first few are named.
    constexpr int kFailuresNamed = 20;
    std::vector<int> absent;
    int named = 0;
    for (const AccountedGame& game : account.games) {
        if (game.state == PlannedState::failed && named++ < kFailuresNamed) {
            std::cerr << "arena: game " << game.number << " (plan line " << game.line
                      << ") failed: " << game.reason << "\n";
        } else if (game.state == PlannedState::missing) {
            absent.push_back(game.number);
        }
    }
    if (named > kFailuresNamed) {
        std::cerr << "arena: and " << named - kFailuresNamed
                  << " more failed games, each in tournament.json with its reason\n";
    }
    if (!absent.empty()) {
        std::cerr << "arena: missing games: " << format_ranges(absent) << "\n";
    }
    if (failed + missing > 0) {
        std::cerr << "arena: plan lines to run again: " << format_ranges(account.lines_to_play())
                  << " (--missing prints just these)\n";
    }
}

struct Collected {
    std::vector<PlanAccount> accounts;
    std::vector<const FoundResult*> counted;
    std::vector<std::string> problems;
};

// Sorts results of no plan by tournament, game and file, and keeps one of each
// tournament's game.
std::vector<const FoundResult*> unplanned_results(const Findings& findings,
                                                  const std::set<std::string>& planned,
                                                  std::vector<std::string>& notes) {
    std::vector<const FoundResult*> results;
    for (const FoundResult& found : findings.results) {
        const auto& tournament = found.result.tournament;
        if (!tournament || planned.count(tournament->id) == 0) {
            results.push_back(&found);
        }
    }
    const auto key = [](const FoundResult* found) {
        const auto& t = found->result.tournament;
        return std::make_tuple(t ? t->id : std::string(), t ? t->number : 0, found->file);
    };
    std::sort(results.begin(), results.end(),
              [&](const FoundResult* a, const FoundResult* b) { return key(a) < key(b); });
    std::vector<const FoundResult*> kept;
    for (const FoundResult* found : results) {
        const auto& t = found->result.tournament;
        const FoundResult* before = kept.empty() ? nullptr : kept.back();
        if (t && before && before->result.tournament == t) {
            notes.push_back(tournament_label(t->id) + ", game " + std::to_string(t->number) +
                            " also in " + found->file.parent_path().string() + "; counted once");
            continue;
        }
        kept.push_back(found);
    }
    return kept;
}

int print_outcome(const TournamentArgs& args, const Collected& collected,
                  const TournamentSummary& summary) {
    const PlanAccount* account =
        collected.accounts.size() == 1 ? &collected.accounts.front() : nullptr;
    std::vector<std::string> problems = collected.problems;
    const std::string json = tournament_json(account, collected.counted, summary);
    if (account) {
        try {
            write_file_atomically(account->folder / "tournament.json", json);
        } catch (const Error& error) {
            problems.push_back(error.what());
        }
    }
    print_problems(problems);
    bool complete = !collected.counted.empty();
    for (const PlanAccount& plan : collected.accounts) {
        report_account(plan);
        complete = complete && plan.lines_to_play().empty();
    }
    if (args.missing) {
        std::vector<int> lines;
        for (const PlanAccount& plan : collected.accounts) {
            const std::vector<int> more = plan.lines_to_play();
            lines.insert(lines.end(), more.begin(), more.end());
        }
        // Nothing at all when nothing is missing, as a batch system's task
        // list (sbatch --array) is read from it.
        if (!lines.empty()) {
            std::cout << format_ranges(lines) << "\n";
        }
    } else if (args.json) {
        std::cout << json;
    } else {
        std::cout << tournament_table(summary) << (args.matrix ? pairs_table(summary) : "")
                  << departures_text(collected.counted);
    }
    return complete && problems.empty() ? 0 : 1;
}

// Collects the games of the plans and of the folders. Games of more than one
// tournament (or played on their own) are rated together only with merge.
int collect_and_print(const TournamentArgs& args, std::vector<PlanSource> sources,
                      const std::vector<std::filesystem::path>& folders,
                      std::vector<std::string> problems, bool planned_only) {
    std::vector<std::filesystem::path> searched = folders;
    for (const PlanSource& source : sources) {
        searched.push_back(source.folder);
    }
    const Findings findings = find_results(searched);
    problems.insert(problems.end(), findings.problems.begin(), findings.problems.end());
    std::set<std::pair<std::string, std::filesystem::path>> seen;
    for (const PlanSource& source : sources) {
        std::error_code error;
        const std::filesystem::path folder =
            std::filesystem::weakly_canonical(source.folder, error);
        seen.insert({source.plan.id, error ? source.folder : folder});
    }
    for (std::size_t p = 0; p < findings.plans.size() && !planned_only; ++p) {
        if (seen.insert({findings.plans[p].id, findings.plan_folders[p]}).second) {
            sources.push_back({findings.plans[p], findings.plan_folders[p], {}});
        }
    }
    Collected collected;
    std::set<std::string> planned;
    for (const PlanSource& source : sources) {
        collected.accounts.push_back(
            account_for(source.plan, source.folder, source.lines, findings));
        planned.insert(source.plan.id);
    }
    for (const PlanAccount& account : collected.accounts) {
        for (const AccountedGame& game : account.games) {
            if (game.found) {
                collected.counted.push_back(game.found);
            }
        }
    }
    std::vector<std::string> notes;
    const std::vector<const FoundResult*> others =
        planned_only ? std::vector<const FoundResult*>{}
                     : unplanned_results(findings, planned, notes);
    std::map<std::string, int> groups;
    for (const PlanAccount& account : collected.accounts) {
        groups[account.plan.id] += account.count(PlannedState::done);
    }
    for (const FoundResult* found : others) {
        ++groups[found->result.tournament ? found->result.tournament->id : ""];
    }
    if (groups.size() > 1 && !args.merge) {
        std::string message =
            "the folders hold games of " + std::to_string(groups.size()) + " tournaments:";
        for (const auto& [id, count] : groups) {
            message += " " + tournament_label(id) + " (" + std::to_string(count) + " games);";
        }
        print_problems(problems);
        std::cerr << "arena: " << message
                  << " give --merge to rate them together, or collect each on its own\n";
        return 1;
    }
    for (const std::string& note : notes) {
        std::cerr << "arena: " << note << "\n";
    }
    collected.counted.insert(collected.counted.end(), others.begin(), others.end());
    collected.problems = std::move(problems);
    std::vector<const GameResult*> results;
    for (const FoundResult* found : collected.counted) {
        results.push_back(&found->result);
    }
    return print_outcome(args, collected, summarize(results));
}

int collect_command(const TournamentArgs& args) {
    if (args.words.empty()) {
        throw Error::usage("--collect needs one or more folders or plan files");
    }
    std::vector<PlanSource> sources;
    std::vector<std::filesystem::path> folders;
    std::vector<std::string> problems;
    for (const std::string& word : args.words) {
        const std::filesystem::path path = word;
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error) && path.filename() != "result.json") {
            std::vector<PlanSource> more = read_plan_lines(path, problems);
            sources.insert(sources.end(), more.begin(), more.end());
        } else {
            folders.push_back(path.filename() == "result.json" ? path.parent_path() : path);
        }
    }
    return collect_and_print(args, std::move(sources), folders, std::move(problems), false);
}

// An interrupted tournament keeps the games that are over; the note says how
// to play the rest, also when the folder was named by the arena.
void note_how_to_resume(const TournamentPlan& plan) {
    set_interrupt_note(std::string(::isatty(STDOUT_FILENO) != 0 ? "\n" : "") +
                       "arena: interrupted; the games that are over are kept, and the same "
                       "command with --out " +
                       shell_quote(plan.folder.string()) + " plays only the rest\n");
}

int run_tournament(const TournamentArgs& args) {
    // Every game finds out for itself, but a tournament that cannot have the
    // confinement it asks for is refused before anything is written.
    const Confinement confinement = choose_confinement(args.settings.sandbox);
    const TournamentPlan plan = plan_to_play(args);
    std::vector<int> numbers;
    if (args.only) {
        try {
            numbers = parse_ranges(*args.only, plan.games);
        } catch (const Error& error) {
            throw Error::usage(std::string("--only: ") + error.what());
        }
    } else {
        for (int n = 1; n <= plan.games; ++n) {
            numbers.push_back(n);
        }
    }
    remember_plan(plan, false);
    RunOptions run;
    run.arena = arena_directory() / "arena";
    run.jobs =
        args.jobs.value_or(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    run.keep = keep_of(args, plan.games);
    std::cerr << "arena: tournament " << plan.id << ", " << numbers.size() << " of " << plan.games
              << " games, " << run.jobs << " at once, keeping " << keep_name(run.keep)
              << ", folder " << plan.folder.string() << ", " << confinement.description << "\n";
    note_how_to_resume(plan);
    std::optional<WatchOptions> shown;
    if (args.watch.serve) {
        // Every game writes its live trace, which the page follows.
        run.play_options.push_back("--live");
        shown = WatchOptions{
            plan.folder, true, {}, args.watch.port, served_file_limit(args.settings.log_limit_mib)};
        for (int number : numbers) {
            shown->planned.push_back(planned_game(plan, number).folder.filename().string());
        }
    }
    const WatchGuard watch(std::move(shown));
    TournamentProgress progress(std::cout, std::cerr, ::isatty(STDOUT_FILENO) != 0);
    std::vector<PlannedGame> games;
    for (int number : numbers) {
        games.push_back(planned_game(plan, number));
    }
    CloseAnswers close;
    const RunCounts counts =
        run_games(plan, games, run, [&](const GameOutcome& outcome, const RunCounts& so_far) {
            progress.update(outcome, so_far);
            if (outcome.played && outcome.result) {
                close.add("game " + std::to_string(outcome.game.number), *outcome.result,
                          args.settings);
            }
            return true;
        });
    progress.finish();
    warn_if_loaded(close.lines(), "play fewer games at once (--jobs)");
    if (args.only) {
        std::cout << "games " << *args.only << " of tournament " << plan.id << ": " << counts.done
                  << " done (" << counts.done - counts.skipped << " played now, " << counts.skipped
                  << " before), " << counts.failed << " failed\n"
                  << std::flush;
        return counts.failed == 0 ? 0 : 1;
    }
    std::cerr << "arena: played " << counts.done - counts.skipped << " games now, "
              << counts.skipped << " were done before\n";
    // The table is the plan's own, built as --collect builds it.
    const int status = collect_and_print(args, {{plan, plan.folder, {}}}, {}, {}, true);
    std::cout << std::flush;
    return status;
}

} // namespace

int tournament_command(std::vector<std::string> args) {
    if (asks_for_help(args)) {
        TournamentArgs defaults;
        std::cout << kTournamentUsage << tournament_options(defaults).help() << kTournamentNote;
        return 0;
    }
    const TournamentArgs parsed = read_args(args);
    if (parsed.collect) {
        return collect_command(parsed);
    }
    if (parsed.plan) {
        return print_plan(parsed);
    }
    return run_tournament(parsed);
}

} // namespace arena
