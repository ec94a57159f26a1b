// arena tournament: plays a tournament, prints its plan as shell commands,
// or collects the table of finished games.
#include "cli/commands.hpp"

#include <algorithm>
#include <future>
#include <iostream>
#include <optional>
#include <unistd.h>

#include "cli/steps.hpp"
#include "cli/tables.hpp"
#include "cli/tournament_args.hpp"
#include "cli/watching.hpp"
#include "match/bots.hpp"
#include "match/keep.hpp"
#include "process/bot_user.hpp"
#include "process/child.hpp"
#include "process/sandbox.hpp"
#include "result/timing.hpp"
#include "tournament/collect.hpp"
#include "tournament/plan.hpp"
#include "tournament/plan_lines.hpp"
#include "tournament/progress.hpp"
#include "tournament/report.hpp"
#include "tournament/resume.hpp"
#include "tournament/runner.hpp"
#include "tournament/table_csv.hpp"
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

void print_notes(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) {
        std::cerr << "arena: " << note << "\n";
    }
}

int print_plan(const TournamentArgs& args) {
    if (args.only) {
        throw Error::usage("--only and --plan do not go together");
    }
    const SettledPlan settled =
        settle_plan(plan_to_play(args), {.new_chunk = true, .replay_changed = args.replay_changed});
    commit_plan(settled);
    print_notes(settled.notes);
    const TournamentPlan& plan = settled.plan;
    const PlanLineOptions options{arena_directory() / "arena", args.jobs.value_or(1),
                                  keep_of(args, plan.games)};
    for (const std::string& line : plan_lines(plan, options)) {
        std::cout << line << "\n";
    }
    std::cerr << "arena: " << plan.games << " games of tournament " << plan.id << " in "
              << (plan.games + plan.chunk - 1) / plan.chunk << " lines; folder "
              << plan.folder.string() << "\n";
    return 0;
}

// A line of a file of plan lines, read as the command it is.
PlanLine read_plan_line(const std::vector<std::string>& words) {
    const TournamentArgs args = read_args(words);
    return {args.folder, args.only, [args] {
                return plan_of(args, args.words, std::filesystem::path(args.folder.value_or("")));
            }};
}

// The table of what was collected, or the plan lines to run again, or
// tournament.json; the status says whether every game is there.
int print_collection(const TournamentArgs& args, Collection& collection) {
    if (const std::optional<std::string> refusal =
            args.merge ? std::nullopt : unmerged(collection)) {
        print_problems(collection.problems);
        std::cerr << "arena: " << *refusal << "\n";
        return kExitFailed;
    }
    print_problems(collection.notes);
    const TournamentSummary summary = collection.summary();
    const std::string json = write_tournament_json(collection, summary, collection.problems);
    print_problems(collection.problems);
    for (const PlanAccount& account : collection.accounts) {
        print_problems(account_report(account));
    }
    if (args.missing) {
        // Nothing at all when nothing is missing, as a batch system's task
        // list (sbatch --array) is read from it.
        if (const std::vector<int> lines = collection.lines_to_play(); !lines.empty()) {
            std::cout << format_ranges(lines) << "\n";
        }
    } else if (args.json) {
        std::cout << json;
    } else if (args.csv) {
        // Standard output holds nothing but the values, for a spreadsheet.
        std::cout << tournament_csv(summary) << (args.matrix ? "\n" + pairs_csv(summary) : "");
        std::cerr << departures_text(collection.counted);
    } else {
        std::cout << tournament_table(summary) << (args.matrix ? pairs_table(summary) : "")
                  << departures_text(collection.counted);
    }
    std::cout << std::flush;
    return collection.complete() && collection.problems.empty() ? kExitDone : kExitFailed;
}

int collect_command(const TournamentArgs& args) {
    if (args.words.empty()) {
        throw Error::usage("--collect needs one or more folders or plan files");
    }
    Collection collection = collect_paths(args.words, read_plan_line);
    return print_collection(args, collection);
}

// Plays the games, showing how far the run is and every game that fails, and
// warns when a loaded machine may have cost answers their time. Where standard
// output is for a program (--json, --csv), the progress goes to standard
// error, so that the output stays what that program reads.
RunCounts play(const TournamentPlan& plan, const std::vector<PlannedGame>& games,
               const RunOptions& run, const TournamentArgs& args) {
    const bool for_a_program = args.json || args.csv;
    std::ostream& shown = for_a_program ? std::cerr : std::cout;
    TournamentProgress progress(shown, std::cerr,
                                ::isatty(for_a_program ? STDERR_FILENO : STDOUT_FILENO) != 0);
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
    return counts;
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
    // confinement it asks for is refused before anything is written. The
    // sandbox is tried while the plan is settled.
    const std::optional<std::filesystem::path> cgroups = cgroup_folder(args.cgroup);
    std::future<Confinement> confining_tried =
        std::async(std::launch::async, [&] { return choose_confinement(args.settings, cgroups); });
    const SettledPlan settled =
        settle_plan(plan_to_play(args),
                    {.replay_changed = args.replay_changed, .some_games = args.only.has_value()});
    const TournamentPlan& plan = settled.plan;
    const std::vector<PlannedGame> games = games_to_play(plan, args.only);
    const Confinement confinement = confining_tried.get();
    commit_plan(settled);
    print_notes(settled.notes);
    RunOptions run;
    run.arena = arena_directory() / "arena";
    run.jobs = args.jobs.value_or(default_jobs());
    run.keep = keep_of(args, plan.games);
    run.play_options = delay_options(args.delay);
    run.cores = pinned_cores(args.bot_cpus, run.jobs, most_seats(plan));
    const std::vector<std::string> confining = confinement_options(confinement, cgroups);
    run.play_options.insert(run.play_options.end(), confining.begin(), confining.end());
    run.reserves_bot_users = confinement.confined && bots_have_users();
    const std::vector<PlannedGame> first(
        games.begin(), games.begin() + std::min<std::ptrdiff_t>(run.jobs, std::ssize(games)));
    const std::optional<SandboxKeeper> keeper =
        keep_sandboxes(confinement, cgroups, args.settings, run.play_options,
                       first_games_views(first, args.settings));
    std::cerr << "arena: tournament " << plan.id << ", " << games.size() << " of " << plan.games
              << " games, " << run.jobs << " at once, keeping " << keep_name(run.keep)
              << ", folder " << plan.folder.string() << ", " << confinement.description
              << pinning_description(run) << "\n";
    note_how_to_resume(plan);
    std::optional<WatchOptions> shown = games_watch(args.watch, plan.folder, games, args.settings);
    if (shown) {
        // Every game writes its live trace, which the page follows.
        run.play_options.push_back("--live");
    }
    const WatchGuard watch(std::move(shown));
    const RunCounts counts = play(plan, games, run, args);
    if (args.only) {
        std::cout << "games " << *args.only << " of tournament " << plan.id << ": " << counts.done
                  << " done (" << counts.done - counts.skipped << " played now, " << counts.skipped
                  << " before), " << counts.failed << " failed\n"
                  << std::flush;
        return counts.failed == 0 ? kExitDone : kExitFailed;
    }
    std::cerr << "arena: played " << counts.done - counts.skipped << " games now, "
              << counts.skipped << " were done before\n";
    // The table is the plan's own, built as --collect builds it.
    Collection collection = collect({{plan, plan.folder, {}}}, {}, CollectScope::planned);
    return print_collection(args, collection);
}

} // namespace

int tournament_command(const std::vector<std::string>& args) {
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
