// A plan's games as command lines, written and read back; see plan_lines.hpp.

#include "tournament/plan_lines.hpp"

#include <algorithm>
#include <exception>
#include <map>

#include "util/error.hpp"
#include "util/files.hpp"

namespace arena {

namespace {

// What every line of the plan shares before its --only, and after it.
std::pair<std::string, std::string> shared_parts(const TournamentPlan& plan,
                                                 const PlanLineOptions& options) {
    std::vector<std::string> head = {
        options.arena.string(), "tournament", "--out",
        plan.folder.string(),   "--games",    std::to_string(plan.games)};
    for (const PlanMap& map : plan.maps) {
        head.insert(head.end(), {"--map", map.file});
    }
    head.insert(head.end(), plan.settings.begin(), plan.settings.end());
    head.insert(head.end(),
                {"--seed", std::to_string(plan.seed), "--jobs", std::to_string(options.jobs),
                 "--keep", keep_name(options.keep), "--chunk", std::to_string(plan.chunk)});
    std::vector<std::string> tail = {"--"};
    tail.insert(tail.end(), plan.bots.begin(), plan.bots.end());
    return {shell_line(head), shell_line(tail)};
}

bool is_blank_or_comment(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#';
}

// The words of a line without its --only value: the same for every line of a
// tournament.
std::string without_only(const std::vector<std::string>& words) {
    std::string rest;
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (words[w] == "--only") {
            ++w;
        } else if (words[w].rfind("--only=", 0) != 0) {
            rest += words[w] + "\n";
        }
    }
    return rest;
}

// The plan of a line's tournament. The folder's own plan is the tournament's
// where it plays the same games: it keeps the id of a tournament that has
// grown since, and serves where the line's maps cannot be read. The line's
// number of games counts: lines printed before the tournament grew account
// for the games they play.
PlanSource source_of(const PlanLine& line) {
    PlanSource source;
    source.folder = std::filesystem::path(*line.folder);
    std::optional<TournamentPlan> laid_out;
    std::exception_ptr not_laid_out;
    try {
        laid_out = line.plan();
    } catch (const std::exception&) {
        not_laid_out = std::current_exception();
    }
    std::optional<TournamentPlan> kept;
    try {
        kept = read_kept_plan(source.folder);
    } catch (const std::exception&) {
        if (!laid_out) {
            throw;
        }
    }
    if (kept && (!laid_out || plan_differences(*kept, *laid_out).empty())) {
        source.plan = *kept;
        source.plan.games = laid_out ? laid_out->games : kept->games;
    } else if (laid_out) {
        source.plan = *laid_out;
    } else {
        std::rethrow_exception(not_laid_out);
    }
    source.lines.assign(static_cast<std::size_t>(source.plan.games), 0);
    return source;
}

// Reads the lines of a file, keeping one source per tournament.
class PlanLineReader {
public:
    explicit PlanLineReader(const ReadPlanLine& read_line) : read_line_(read_line) {}

    void read(const std::string& text, int number) {
        std::vector<std::string> words = split_command(text);
        if (words.size() < 2 || words[1] != "tournament") {
            throw Error::input("not a line of a tournament's plan");
        }
        words.erase(words.begin(), words.begin() + 2);
        const PlanLine line = read_line_(words);
        if (!line.folder || !line.only) {
            throw Error::input("a plan line names its --out folder and its --only games");
        }
        const std::string rest = without_only(words);
        auto found = known_.find(rest);
        if (found == known_.end()) {
            found = known_.emplace(rest, add(source_of(line))).first;
        }
        PlanSource& source = sources_[found->second];
        for (int game : parse_ranges(*line.only, source.plan.games)) {
            source.lines[static_cast<std::size_t>(game - 1)] = number;
        }
    }

    std::vector<PlanSource> take() { return std::move(sources_); }

private:
    // The index of the source of a tournament: lines that differ in more than
    // their --only (their --jobs, or their --games across a growth) still
    // play one tournament in one folder, accounted for once.
    std::size_t add(PlanSource source) {
        const std::filesystem::path folder = source.folder.lexically_normal();
        for (std::size_t s = 0; s < sources_.size(); ++s) {
            PlanSource& known = sources_[s];
            if (known.plan.id == source.plan.id && known.folder.lexically_normal() == folder) {
                if (source.plan.games > known.plan.games) {
                    known.plan.games = source.plan.games;
                    known.lines.resize(static_cast<std::size_t>(source.plan.games), 0);
                }
                return s;
            }
        }
        sources_.push_back(std::move(source));
        return sources_.size() - 1;
    }

    const ReadPlanLine& read_line_;
    std::map<std::string, std::size_t> known_;
    std::vector<PlanSource> sources_;
};

} // namespace

std::vector<std::string> plan_lines(const TournamentPlan& plan, const PlanLineOptions& options) {
    const auto [head, tail] = shared_parts(plan, options);
    std::vector<std::string> lines;
    for (int first = 1; first <= plan.games; first += plan.chunk) {
        const int last = std::min(plan.games, first + plan.chunk - 1);
        const std::string only = first == last ? std::to_string(first)
                                               : std::to_string(first) + "-" + std::to_string(last);
        std::string line = head;
        line += " --only ";
        line += only;
        line += " ";
        line += tail;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<PlanSource> read_plan_lines(const std::filesystem::path& file,
                                        const ReadPlanLine& read_line,
                                        std::vector<std::string>& problems) {
    const std::string text = read_file(file);
    PlanLineReader reader(read_line);
    int number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (is_blank_or_comment(line)) {
            continue;
        }
        try {
            reader.read(line, number);
        } catch (const std::exception& error) {
            problems.push_back(file.string() + ":" + std::to_string(number) + ": " + error.what());
        }
    }
    return reader.take();
}

Collection collect_paths(const std::vector<std::string>& paths, const ReadPlanLine& read_line) {
    std::vector<PlanSource> sources;
    std::vector<std::filesystem::path> folders;
    std::vector<std::string> problems;
    for (const std::string& given : paths) {
        const std::filesystem::path path = given;
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error) && path.filename() != "result.json") {
            std::vector<PlanSource> more = read_plan_lines(path, read_line, problems);
            sources.insert(sources.end(), more.begin(), more.end());
        } else {
            folders.push_back(path.filename() == "result.json" ? path.parent_path() : path);
        }
    }
    Collection collection = collect(std::move(sources), folders, CollectScope::everything);
    collection.problems.insert(collection.problems.begin(), problems.begin(), problems.end());
    return collection;
}

} // namespace arena
