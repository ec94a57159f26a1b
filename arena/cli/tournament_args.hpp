#pragma once

// The arguments of arena tournament, and the tournament they describe. Plan
// lines are read with them too, as each is such a command.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/watching.hpp"
#include "config/settings.hpp"
#include "match/keep.hpp"
#include "tournament/plan.hpp"
#include "util/options.hpp"

namespace arena {

struct TournamentArgs {
    std::vector<std::string> map_files;
    Settings settings;
    std::optional<int> games;
    std::optional<int> jobs;
    std::optional<std::string> bot_cpus;
    std::optional<std::string> cgroup;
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
    bool csv = false;
    bool replay_changed = false;
    WatchChoice watch;
    std::chrono::milliseconds delay{0};
    std::vector<std::string> words;
};

// The options of the command, read into args.
OptionParser tournament_options(TournamentArgs& args);

// The arguments, with the options that do not go together refused.
TournamentArgs read_args(const std::vector<std::string>& given);

// What the games' folders keep: as asked, or the default for that many games.
Keep keep_of(const TournamentArgs& args, int games);

// The plan the arguments describe, the bots taken as written.
TournamentPlan plan_of(const TournamentArgs& args, const std::vector<std::string>& bots,
                       const std::filesystem::path& folder);

// The plan of a tournament to play or print: the bots as they are meant
// here, each with the fingerprint of its files.
TournamentPlan plan_to_play(const TournamentArgs& args);

} // namespace arena
