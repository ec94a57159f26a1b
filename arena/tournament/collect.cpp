// The collection of results from folders; see collect.hpp.

#include "tournament/collect.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "match/layout.hpp"
#include "result/result_json.hpp"
#include "util/error.hpp"
#include "util/files.hpp"

namespace arena {

namespace {

// Links are resolved as far as the path exists, and a missing tail is allowed, since a planned
// game's folder may not be there yet. If that fails, the path is only made absolute and tidied.
// Paths are compared as values below, so both sides must have gone through here.
std::filesystem::path canonical_or_absolute(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path).lexically_normal() : resolved;
}

namespace fs = std::filesystem;

// The status is taken without following links, so a link to a folder is not a folder here. That
// keeps the search from leaving the tree or running in a circle. A failed query also answers
// false.
bool is_real_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

bool is_tournament_folder(const fs::path& folder) {
    std::error_code error;
    return fs::exists(fs::symlink_status(plan_file(folder), error));
}

// "game-" and digits: the name of a tournament's game folder.
bool is_game_name(const std::string& name) {
    // "game-12" passes; "game-" is too short and "game-1a" has a letter after the prefix.
    return name.size() > 5 && name.rfind("game-", 0) == 0 &&
           name.find_first_not_of("0123456789", 5) == std::string::npos;
}

// The folders in a folder, links aside, in the order of their names.
std::vector<fs::path> subfolders(const fs::path& folder, std::vector<std::string>& problems) {
    std::vector<fs::path> found;
    std::error_code error;
    // The error code form is used for each step, so an unreadable folder ends the loop without an
    // exception. What was found before the error is kept and the problem is noted.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (is_real_folder(it->path())) {
            found.push_back(it->path());
        }
    }
    if (error) {
        problems.push_back(folder.string() + ": cannot search: " + error.message());
    }
    // Directory iteration has no defined order; sorting makes the search repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// Walks down from a folder and sorts what it meets into games and tournaments. The set of seen
// folders is shared by the whole search, so folders that overlap or are given twice contribute
// once.
void search(const fs::path& folder, GameFolders& found, std::set<fs::path>& seen) {
    if (!seen.insert(folder).second) {
        return;
    }
    // A game folder ends the descent, because what lies below it is written by bots and must not
    // pass for results.
    if (holds_game_files(folder)) {
        found.games.push_back(folder);
        return;
    }
    // Below a tournament only direct subfolders with a game's name are taken, even if they hold no
    // game files yet. Its other subfolders are not entered, whereas an ordinary folder is searched
    // to any depth.
    const bool tournament = is_tournament_folder(folder);
    if (tournament) {
        found.tournaments.push_back(folder);
    }
    for (const fs::path& sub : subfolders(folder, found.problems)) {
        if (!tournament) {
            search(sub, found, seen);
        } else if (is_game_name(sub.filename().string()) && seen.insert(sub).second) {
            found.games.push_back(sub);
        }
    }
}

// The game folder that holds a folder, if one does.
std::optional<fs::path> enclosing_game(const fs::path& folder) {
    // Begins at the parent, so a game folder given itself is no obstacle, and stops before the
    // root. The nearest enclosing game is returned.
    for (fs::path up = folder.parent_path(); !up.empty() && up != up.root_path();
         up = up.parent_path()) {
        if (holds_game_files(up)) {
            return up;
        }
    }
    return std::nullopt;
}

// Reads the arena's file of a folder found; problems and damaged files are
// noted. A missing file is no problem: a game may have none yet.
template <class Parse>
void read_found(const fs::path& file, Findings& findings, bool damaged_counts, Parse parse) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error))) {
        return;
    }
    // Reading and parsing share one handler, so a file that cannot be read and one that does not
    // parse are both noted while the search goes on with the next.
    try {
        parse(read_arena_file(file));
    } catch (const Error& bad) {
        findings.problems.push_back(bad.what());
        if (damaged_counts) {
            findings.damaged.push_back(file);
        }
    }
}

} // namespace

GameFolders find_game_folders(const std::vector<fs::path>& folders) {
    GameFolders found;
    std::set<fs::path> seen;
    for (const fs::path& given : folders) {
        // Resolving first lets the set recognise one folder given under two spellings, and lets
        // enclosing_game see the real parents of a linked folder.
        const fs::path folder = canonical_or_absolute(given);
        if (!fs::is_directory(folder)) {
            found.problems.push_back(given.string() + ": no such folder");
        } else if (const auto game = enclosing_game(folder)) {
            found.problems.push_back(given.string() + ": inside the game folder " + game->string() +
                                     ", where only its bots write; not searched");
        } else {
            search(folder, found, seen);
        }
    }
    // Sorted across all the folders given, so their order on input does not decide which of
    // several copies is counted later.
    std::sort(found.games.begin(), found.games.end());
    std::sort(found.tournaments.begin(), found.tournaments.end());
    return found;
}

// Collects results and plans in two passes. Only a damaged result is listed as damaged, since
// account_for looks there to explain a game without a usable result; a damaged plan is just a
// problem.
Findings find_results(const std::vector<fs::path>& folders) {
    const GameFolders found = find_game_folders(folders);
    Findings findings;
    findings.problems = found.problems;
    for (const fs::path& game : found.games) {
        const fs::path file = game / kResultName;
        read_found(file, findings, true, [&](const std::string& text) {
            findings.results.push_back({file, parse_result_json(text, file.string())});
        });
    }
    for (const fs::path& tournament : found.tournaments) {
        const fs::path file = plan_file(tournament);
        read_found(file, findings, false, [&](const std::string& text) {
            // If parsing throws, neither list grows, so plans and plan_folders stay of equal
            // length and share their indexes.
            findings.plans.push_back(parse_plan_json(text, file.string()));
            findings.plan_folders.push_back(tournament);
        });
    }
    return findings;
}

int PlanAccount::count(PlannedState state) const {
    return static_cast<int>(std::count_if(
        games.begin(), games.end(), [&](const AccountedGame& g) { return g.state == state; }));
}

std::vector<int> PlanAccount::lines_to_play() const {
    std::vector<int> lines;
    for (const AccountedGame& game : games) {
        if (game.state != PlannedState::done) {
            lines.push_back(game.line);
        }
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

// Judges each game of the plan from 1 to plan.games as done, failed or missing. The account keeps
// pointers into findings.results, so the findings must outlive it and must not change.
PlanAccount account_for(const TournamentPlan& plan, const std::filesystem::path& folder,
                        const std::vector<int>& lines, const Findings& findings) {
    // The results of this tournament by game number, in the order of their files.
    std::map<int, std::vector<const FoundResult*>> by_number;
    for (const FoundResult& found : findings.results) {
        if (found.result.tournament && found.result.tournament->id == plan.id) {
            by_number[found.result.tournament->number].push_back(&found);
        }
    }
    PlanAccount account;
    account.plan = plan;
    account.folder = folder;
    // The copy carries the folder where the tournament lies now, so that planned_game works from
    // there even if the plan records another place. The results are still compared with the plan
    // as given.
    TournamentPlan here = plan;
    here.folder = folder;
    for (int number = 1; number <= plan.games; ++number) {
        AccountedGame game;
        game.number = number;
        const auto index = static_cast<std::size_t>(number - 1);
        // The caller's lines take precedence, the first belonging to game 1. A game beyond their
        // end, or every game when none are given, takes its line from the plan.
        game.line = index < lines.size() ? lines[index] : line_of(plan, number);
        const PlannedGame planned = planned_game(here, number);
        // A result in the game's own folder comes before copies elsewhere.
        std::vector<const FoundResult*>& candidates = by_number[number];
        // Resolved in the same way as the folders searched, so it can equal the file path of a
        // found result.
        const std::filesystem::path own = canonical_or_absolute(planned.folder) / kResultName;
        // Stable, so that the copies elsewhere stay in the order of their files and the choice
        // among them is repeatable.
        std::stable_partition(candidates.begin(), candidates.end(),
                              [&](const FoundResult* found) { return found->file == own; });
        for (const FoundResult* found : candidates) {
            // The first matching result settles the game. A mismatch before it marks the game
            // failed, and the match then clears that reason; one after it is ignored. With copies
            // A wrong, B right and C right, the game is done from B and C earns a note.
            const auto mismatch = result_mismatch(found->result, planned, plan);
            if (mismatch && game.state != PlannedState::done) {
                game.state = PlannedState::failed;
                game.reason = found->file.string() + ": not this game: " + *mismatch;
            } else if (!mismatch && game.state != PlannedState::done) {
                game.state = PlannedState::done;
                game.found = found;
                game.reason.clear();
            } else if (!mismatch) {
                account.notes.push_back("game " + std::to_string(number) + " also in " +
                                        found->file.parent_path().string() +
                                        "; counted once, from " +
                                        game.found->file.parent_path().string());
            }
        }
        std::error_code error;
        // Still missing means that no result names this game. If its folder exists, the game was
        // begun, so it counts as failed; without a folder it stays missing.
        if (game.state == PlannedState::missing && std::filesystem::exists(planned.folder, error)) {
            game.state = PlannedState::failed;
            const std::filesystem::path& file = own;
            // A damaged file was already reported among the problems, so the reason points there
            // instead of claiming that the file is absent.
            const bool damaged = std::find(findings.damaged.begin(), findings.damaged.end(),
                                           file) != findings.damaged.end();
            game.reason = damaged ? file.string() + " cannot be read (see above)"
                                  : planned.folder.string() + ": no " + std::string(kResultName);
        }
        account.games.push_back(std::move(game));
    }
    return account;
}

// The empty id is the key under which games outside any tournament are counted.
std::string tournament_label(const std::string& id) {
    return id.empty() ? "games played on their own" : "tournament " + id;
}

// Returns the results whose tournament has no plan, with repeated copies of a tournament game
// removed. The pointers lead into findings.
std::vector<const FoundResult*> unplanned_results(const Findings& findings,
                                                  const std::set<std::string>& planned_ids,
                                                  std::vector<std::string>& notes) {
    std::vector<const FoundResult*> results;
    for (const FoundResult& found : findings.results) {
        const auto& tournament = found.result.tournament;
        if (!tournament || planned_ids.count(tournament->id) == 0) {
            results.push_back(&found);
        }
    }
    // Sorting by tournament, number and file brings copies of one game next to each other. Games
    // on their own have an empty id and number 0, which puts them first.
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
        // Comparing with the last one kept is enough after the sort. For game 3 of one tournament
        // found in folders a and b, the copy in a is kept and b is noted. Games on their own carry
        // no number to match by and are all kept.
        if (t && before && before->result.tournament == t) {
            notes.push_back(tournament_label(t->id) + ", game " + std::to_string(t->number) +
                            " also in " + found->file.parent_path().string() + "; counted once");
            continue;
        }
        kept.push_back(found);
    }
    return kept;
}

namespace {

// The plans given, then those found below the folders that are not among
// them (the same plan in the same folder counts once).
void add_found_plans(std::vector<PlanSource>& sources, const Findings& findings) {
    std::set<std::pair<std::string, std::filesystem::path>> seen;
    for (const PlanSource& source : sources) {
        // The folders of found plans are already resolved, so the given ones must be too before
        // they can match.
        seen.insert({source.plan.id, canonical_or_absolute(source.folder)});
    }
    for (std::size_t p = 0; p < findings.plans.size(); ++p) {
        // The insertion is both the test and the record. An added plan has no lines of its own, so
        // account_for asks the plan for them.
        if (seen.insert({findings.plans[p].id, findings.plan_folders[p]}).second) {
            sources.push_back({findings.plans[p], findings.plan_folders[p], {}});
        }
    }
}

// Counts the done games of the plans.
void account(Collection& collection, const std::vector<PlanSource>& sources) {
    for (const PlanSource& source : sources) {
        PlanAccount plan =
            account_for(source.plan, source.folder, source.lines, *collection.findings);
        // The entry is created even when no game is done, so a plan without results still counts
        // as a tournament in unmerged.
        collection.tournaments[plan.plan.id] += plan.count(PlannedState::done);
        for (const AccountedGame& game : plan.games) {
            if (game.found) {
                collection.counted.push_back(game.found);
            }
        }
        collection.accounts.push_back(std::move(plan));
    }
}

} // namespace

// Found plans join the sources before the accounting, so that their results are judged against a
// plan and are not left over as unplanned. With a narrower scope, only the plans given are
// accounted for.
Collection collect(std::vector<PlanSource> sources,
                   const std::vector<std::filesystem::path>& folders, CollectScope scope) {
    // The plans' own folders are searched as well, so a caller need not name them again.
    std::vector<std::filesystem::path> searched = folders;
    for (const PlanSource& source : sources) {
        searched.push_back(source.folder);
    }
    Collection collection;
    // The findings live on the heap because accounts and counted hold pointers into them; moving
    // the collection leaves those pointers valid.
    collection.findings = std::make_unique<const Findings>(find_results(searched));
    collection.problems = collection.findings->problems;
    if (scope == CollectScope::everything) {
        add_found_plans(sources, *collection.findings);
    }
    account(collection, sources);
    if (scope == CollectScope::everything) {
        // All ids with a plan are excluded below, including results that account_for found not to
        // match, which would otherwise be counted after all.
        std::set<std::string> planned;
        for (const PlanSource& source : sources) {
            planned.insert(source.plan.id);
        }
        for (const FoundResult* found :
             unplanned_results(*collection.findings, planned, collection.notes)) {
            ++collection.tournaments[found->result.tournament ? found->result.tournament->id : ""];
            collection.counted.push_back(found);
        }
    }
    return collection;
}

// At least one game must be counted, because all_of is true for an empty list of accounts. Results
// without any plan are thus complete as soon as there is one.
bool Collection::complete() const {
    return !counted.empty() &&
           std::all_of(accounts.begin(), accounts.end(),
                       [](const PlanAccount& plan) { return plan.lines_to_play().empty(); });
}

// Lines are sorted and unique within a plan only; plans follow one another, and a line number can
// occur once for each.
std::vector<int> Collection::lines_to_play() const {
    std::vector<int> lines;
    for (const PlanAccount& plan : accounts) {
        const std::vector<int> more = plan.lines_to_play();
        lines.insert(lines.end(), more.begin(), more.end());
    }
    return lines;
}

// With no plan or several there is no single account to speak of. The pointer leads into this
// collection and lasts no longer than it does.
const PlanAccount* Collection::plan_account() const {
    return accounts.size() == 1 ? &accounts.front() : nullptr;
}

TournamentSummary Collection::summary() const {
    std::vector<const GameResult*> results;
    for (const FoundResult* found : counted) {
        results.push_back(&found->result);
    }
    return summarize(results);
}

std::optional<std::string> unmerged(const Collection& collection) {
    // Games on their own count as one group here, so they and a single tournament already need the
    // caller's consent to be rated together.
    if (collection.tournaments.size() <= 1) {
        return std::nullopt;
    }
    std::string message = "the folders hold games of " +
                          std::to_string(collection.tournaments.size()) + " tournaments:";
    for (const auto& [id, count] : collection.tournaments) {
        message += " " + tournament_label(id) + " (" + std::to_string(count) + " games);";
    }
    return message + " give --merge to rate them together, or collect each on its own";
}

} // namespace arena
