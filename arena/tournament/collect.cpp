#include "tournament/collect.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "result/result_json.hpp"
#include "util/error.hpp"
#include "util/files.hpp"

namespace arena {

namespace {

std::filesystem::path canonical_or_absolute(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path).lexically_normal() : resolved;
}

// The files named result.json and plan.json under the folder, and the
// problems met on the way.
void search(const std::filesystem::path& folder, std::set<std::filesystem::path>& results,
            std::set<std::filesystem::path>& plans, std::vector<std::string>& problems) {
    std::error_code error;
    const auto note = [&](const std::filesystem::path& path) {
        const std::string name = path.filename().string();
        if (name == "result.json") {
            results.insert(canonical_or_absolute(path));
        } else if (name == "plan.json") {
            plans.insert(canonical_or_absolute(path));
        }
    };
    if (!std::filesystem::is_directory(folder, error)) {
        problems.push_back(folder.string() + ": no such folder");
        return;
    }
    std::filesystem::recursive_directory_iterator it(folder, error);
    for (const std::filesystem::recursive_directory_iterator end; !error && it != end;
         it.increment(error)) {
        note(it->path());
    }
    if (error) {
        problems.push_back(folder.string() + ": cannot search: " + error.message());
    }
}

} // namespace

Findings find_results(const std::vector<std::filesystem::path>& folders) {
    Findings findings;
    std::set<std::filesystem::path> result_files;
    std::set<std::filesystem::path> plan_files;
    for (const std::filesystem::path& folder : folders) {
        search(canonical_or_absolute(folder), result_files, plan_files, findings.problems);
    }
    for (const std::filesystem::path& file : result_files) {
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
            continue;
        }
        try {
            // read_file refuses a folder named result.json with its own message.
            findings.results.push_back({file, parse_result_json(read_file(file), file.string())});
        } catch (const Error& bad) {
            findings.problems.push_back(bad.what());
            findings.damaged.push_back(file);
        }
    }
    for (const std::filesystem::path& file : plan_files) {
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
            continue;
        }
        try {
            findings.plans.push_back(parse_plan_json(read_file(file), file.string()));
            findings.plan_folders.push_back(file.parent_path());
        } catch (const Error& bad) {
            findings.problems.push_back(bad.what());
        }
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
    TournamentPlan here = plan;
    here.folder = folder;
    for (int number = 1; number <= plan.games; ++number) {
        AccountedGame game;
        game.number = number;
        const auto index = static_cast<std::size_t>(number - 1);
        game.line = index < lines.size() ? lines[index] : line_of(plan, number);
        const PlannedGame planned = planned_game(here, number);
        // A result in the game's own folder comes before copies elsewhere.
        std::vector<const FoundResult*>& candidates = by_number[number];
        const std::filesystem::path own = canonical_or_absolute(planned.folder / "result.json");
        std::stable_partition(candidates.begin(), candidates.end(),
                              [&](const FoundResult* found) { return found->file == own; });
        for (const FoundResult* found : candidates) {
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
        if (game.state == PlannedState::missing && std::filesystem::exists(planned.folder, error)) {
            game.state = PlannedState::failed;
            const std::filesystem::path file =
                canonical_or_absolute(planned.folder / "result.json");
            const bool damaged = std::find(findings.damaged.begin(), findings.damaged.end(),
                                           file) != findings.damaged.end();
            game.reason = damaged ? file.string() + " cannot be read (see above)"
                                  : planned.folder.string() + ": no result.json";
        }
        account.games.push_back(std::move(game));
    }
    return account;
}

} // namespace arena
