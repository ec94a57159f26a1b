// Steps the commands share; see steps.hpp.

#include "cli/steps.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "map/map.hpp"
#include "match/game.hpp"
#include "process/bot_cgroup.hpp"
#include "process/sandbox_probe.hpp"
#include "result/timing.hpp"
#include "util/errno_text.hpp"
#include "util/error.hpp"
#include "util/format_text.hpp"
#include "util/machine_load.hpp"

namespace arena {

std::filesystem::path maps_directory() {
    return ARENA_MAPS_DIR;
}

namespace {

// Two calls within one second give the same text; fresh_folder resolves such clashes.
std::string timestamp() {
    return format_local_time("%Y%m%d-%H%M%S", std::time(nullptr));
}

} // namespace

// The path returned is relative to the current folder, and the folder it names already exists.
std::filesystem::path fresh_folder(const std::string& prefix) {
    const std::filesystem::path games = "games";
    std::error_code error;
    // A "games" folder that is already there is no error.
    std::filesystem::create_directories(games, error);
    if (error) {
        throw Error::system(games.string() + ": cannot create: " + error.message());
    }
    // Made here, so that a name is taken by one command only, however many
    // start in the same second.
    const std::string base = (games / (prefix + timestamp())).string();
    // Ends with a folder made or with an error other than a taken name. For a base "games/T" the
    // names tried are "games/T", "games/T-2", "games/T-3" and so on.
    for (int n = 1;; ++n) {
        const std::string folder = n == 1 ? base : base + "-" + std::to_string(n);
        // mkdir tests and takes the name in one step. A separate check for existence would let two
        // commands both find the name free, and create_directories reports no error for a folder
        // that exists.
        if (::mkdir(folder.c_str(), 0755) == 0) {
            return folder;
        }
        if (errno != EEXIST) {
            throw Error::system(folder + ": cannot create: " + errno_text(errno));
        }
    }
}

std::string named_map(const std::string& given) {
    return find_map_file(given, std::filesystem::current_path(), maps_directory());
}

// Gives one file for each name, in the order given and with repeats kept.
std::vector<std::string> named_maps(const std::vector<std::string>& given) {
    std::vector<std::string> files;
    files.reserve(given.size());
    for (const std::string& name : given) {
        files.push_back(named_map(name));
    }
    return files;
}

// Loads every .map file in the folder to learn its player count and size, so the cost grows with
// the number of shipped maps.
std::vector<std::filesystem::path> shipped_maps(int players) {
    struct Found {
        long long area;
        std::filesystem::path path;
    };
    std::vector<Found> found;
    std::error_code error;
    // A folder that cannot be opened gives an empty list instead of an exception, and an error on
    // the way ends the scan with the maps found so far.
    for (std::filesystem::directory_iterator it(maps_directory(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() != ".map") {
            continue;
        }
        // Only MapError is passed over; another kind of exception from load_map leaves this
        // function.
        try {
            const MapData map = load_map(it->path());
            if (map.players == players) {
                // The cast comes before the multiplication, so that the product is computed as
                // long long.
                found.push_back({static_cast<long long>(map.rows) * map.cols, it->path()});
            }
        } catch (const MapError&) {
            // A broken file among the shipped maps is passed over here; `arena
            // map check` names it.
        }
    }
    // Directory order is unspecified, so equal areas are ordered by path to make the result
    // repeatable. A 40 by 50 map (2000 cells) comes before a 60 by 60 one (3600). The play command
    // takes the first entry as its default map.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.area != b.area ? a.area < b.area : a.path < b.path;
    });
    std::vector<std::filesystem::path> paths;
    paths.reserve(found.size());
    for (const Found& map : found) {
        paths.push_back(map.path);
    }
    return paths;
}

// The list returned has at least one entry, which the play command relies on when it calls front()
// without a check.
std::vector<std::filesystem::path> shipped_maps_or_refuse(int players) {
    std::vector<std::filesystem::path> maps = shipped_maps(players);
    if (maps.empty()) {
        throw Error::usage("no shipped map for " + std::to_string(players) + " players in " +
                           maps_directory().string() + "; give one with --map");
    }
    return maps;
}

// The length matters too: with no bots and no map given, the play command looks for a shipped map
// for four players.
std::vector<std::string> default_bots() {
    return {"vorlith", "random", "gatherer", "raider"};
}

// Entries keep the order of the words given, and relative names are resolved against the folder
// that is current at the time of the call.
std::vector<BotEntry> resolve_bots(const std::vector<std::string>& given) {
    std::vector<BotEntry> bots;
    bots.reserve(given.size());
    for (const std::string& bot : given) {
        bots.push_back(resolve_bot(bot, std::filesystem::current_path()));
    }
    return bots;
}

// All bots are resolved before the first is checked against the settings, so a bot that cannot be
// resolved is reported ahead of one that is out of reach, wherever they stand in the list.
std::vector<BotEntry> resolve_bots(const std::vector<std::string>& given,
                                   const Settings& settings) {
    std::vector<BotEntry> bots = resolve_bots(given);
    for (const BotEntry& bot : bots) {
        refuse_if_out_of_reach(bot, settings);
    }
    return bots;
}

namespace {

Keep read_keep(const std::string& value) {
    const std::optional<Keep> keep = keep_from_name(value);
    if (!keep) {
        throw Error::usage("--keep needs all, replays or results, got \"" + value + "\"");
    }
    return *keep;
}

} // namespace

// The help text is built now, so keep must already hold its default. The parser stores a reference
// to keep, which therefore has to live until parsing is done.
void add_keep_option(OptionParser& parser, Keep& keep, const std::string& help) {
    parser.value("keep", "WHAT", help + " (" + keep_name(keep) + ")",
                 [&keep](const std::string& value) { keep = read_keep(value); });
}

// The target is written only when the option is given, so an empty one afterwards tells the
// command that the user made no choice.
void add_keep_option(OptionParser& parser, std::optional<Keep>& keep, const std::string& help) {
    parser.value("keep", "WHAT", help,
                 [&keep](const std::string& value) { keep = read_keep(value); });
}

// With output sent to a file or pipe the line stays off, so no control codes end up there.
LiveLine::LiveLine(bool wanted) : live_(wanted && ::isatty(STDOUT_FILENO) != 0) {}

void LiveLine::show(const std::string& text) {
    if (live_) {
        // Goes back to the first column and erases to the end of the line. Only one terminal line
        // is erased, so text should fit on one; the flush is needed because no newline follows.
        std::cout << "\r\033[K" << text << std::flush;
        shown_ = true;
    }
}

// Prints nothing unless a line is showing, so it may be called at any time and more than once.
void LiveLine::clear() {
    if (shown_) {
        std::cout << "\r\033[K" << std::flush;
        shown_ = false;
    }
}

std::optional<std::filesystem::path> cgroup_folder(const std::optional<std::string>& given) {
    if (!given) {
        return std::nullopt;
    }
    // Made absolute because the path is also passed on to the games' own command lines, where it
    // must mean the same folder.
    std::filesystem::path folder = std::filesystem::absolute(*given).lexically_normal();
    prepare_cgroup_folder(folder);
    return folder;
}

// Each option and its value are separate words, ready to be appended to an argument list. The
// cgroup folder is passed on whether or not the bots are confined.
std::vector<std::string> confinement_options(const Confinement& confinement,
                                             const std::optional<std::filesystem::path>& cgroups) {
    std::vector<std::string> options;
    if (confinement.confined) {
        // sandbox_support() is asked only when bots are confined. The game reads the text back in
        // take_known_sandbox.
        options = {"--sandbox-known", sandbox_features(sandbox_support())};
    }
    if (cgroups) {
        options.insert(options.end(), {"--cgroup", cgroups->string()});
    }
    return options;
}

std::optional<SandboxKeeper> keep_sandboxes(const Confinement& confinement,
                                            const std::optional<std::filesystem::path>& cgroups,
                                            const Settings& settings,
                                            std::vector<std::string>& play_options,
                                            const FirstViews& first_views) {
    // When start returns nothing, play_options is left as it was and the caller gets the empty
    // result.
    std::optional<SandboxKeeper> keeper =
        SandboxKeeper::start(confinement, cgroups.has_value(), settings.bot_disk_mib, first_views);
    if (keeper) {
        // Kept in a variable so that begin() and end() below belong to the same vector.
        const std::vector<std::string> options = keeper->play_options();
        play_options.insert(play_options.end(), options.begin(), options.end());
    }
    return keeper;
}

std::string pinning_description(const RunOptions& run) {
    return run.cores.empty() ? ""
                             : "; each bot on cores of its own, from " + core_list_text(run.cores);
}

void print_problems(const std::vector<std::string>& problems) {
    for (const std::string& problem : problems) {
        std::cerr << "arena: " << problem << "\n";
    }
}

void warn_if_loaded(const std::vector<std::string>& close_answers, const std::string& advice) {
    // Without close answers the machine's load is not even looked up.
    if (close_answers.empty()) {
        return;
    }
    // Stays silent when the load cannot be told, and also when loaded_machine_warning finds
    // nothing to warn about.
    if (const std::optional<MachineLoad> load = machine_load()) {
        if (const auto warning = loaded_machine_warning(*load, close_answers, advice)) {
            std::cerr << "arena: " << *warning << "\n";
        }
    }
}

} // namespace arena
