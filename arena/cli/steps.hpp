#pragma once

// Steps that several commands share: the shipped maps, fresh game folders,
// the bots as given, and the warnings printed after games.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "match/bots.hpp"
#include "match/keep.hpp"
#include "process/sandbox.hpp"
#include "process/sandbox_keeper.hpp"
#include "tournament/runner.hpp"
#include "util/options.hpp"

namespace arena {

// Steps that several commands share.

// The folder of the shipped maps.
std::filesystem::path maps_directory();

// A new folder under games/ named after the time (prefix + YYYYMMDD-HHMMSS),
// made unique with a suffix and created at once, so that commands started in
// the same second each get one of their own. Throws a system Error when it
// cannot be made.
std::filesystem::path fresh_folder(const std::string& prefix);

// The map file that a --map value means from the current folder (see
// find_map_file): a bare name that is no file here is a shipped map.
std::string named_map(const std::string& given);
std::vector<std::string> named_maps(const std::vector<std::string>& given);

// The shipped maps for a number of players, smallest first.
std::vector<std::filesystem::path> shipped_maps(int players);

// The shipped maps for a number of players, smallest first; throws a usage Error
// when there is none.
std::vector<std::filesystem::path> shipped_maps_or_refuse(int players);

// The bots of a game or tournament when none are given.
std::vector<std::string> default_bots();

// The bots as they are meant in the current directory. Throws an input Error with
// the reason for a bot that cannot start, before anything is written; with
// settings, also for one that could not start as they run it
// (refuse_if_out_of_reach).
std::vector<BotEntry> resolve_bots(const std::vector<std::string>& given);
std::vector<BotEntry> resolve_bots(const std::vector<std::string>& given, const Settings& settings);

// Declares --keep WHAT (all, replays or results) with its help: with a plain
// target followed by its value, the default; an empty one means the command
// decides, as its help says.
void add_keep_option(OptionParser& parser, Keep& keep, const std::string& help);
void add_keep_option(OptionParser& parser, std::optional<Keep>& keep, const std::string& help);

// The folder of --cgroup, absolute, checked to be a cgroup v2 folder that
// the bots' cgroups can be made in (process/bot_cgroup.hpp); nothing when
// none was given.
std::optional<std::filesystem::path> cgroup_folder(const std::optional<std::string>& given);

// The options of arena play that every game of a run gets for its
// confinement: the features of the sandbox this arena found to work, so that
// no game finds out again, and the cgroup folder if one was given.
std::vector<std::string> confinement_options(const Confinement& confinement,
                                             const std::optional<std::filesystem::path>& cgroups);

// Starts the keeper of sandboxes kept for the run's games, where bots are
// kept in them (process/sandbox_keeper.hpp), with the sandboxes of
// first_views on their way, and adds the options that tell the games to
// play_options; nothing where they are not.
std::optional<SandboxKeeper> keep_sandboxes(const Confinement& confinement,
                                            const std::optional<std::filesystem::path>& cgroups,
                                            const Settings& settings,
                                            std::vector<std::string>& play_options,
                                            const FirstViews& first_views = {});

// How the first line of a run says where its bots run: "; each bot on cores
// of its own, from 0-14", or nothing when they run on any.
std::string pinning_description(const RunOptions& run);

// Problems that did not stop a command, one line each on standard error.
void print_problems(const std::vector<std::string>& problems);

// On a loaded machine, warns on standard error about answers that came close
// to their time limit (see loaded_machine_warning).
void warn_if_loaded(const std::vector<std::string>& close_answers, const std::string& advice);

// A line of progress on standard output that is rewritten in place while it
// is a terminal, and shown nowhere else.
class LiveLine {
public:
    // wanted false shows nothing, as when the output is for a program.
    explicit LiveLine(bool wanted = true);
    bool live() const { return live_; }
    void show(const std::string& text);
    // Takes the line away, before other output.
    void clear();

private:
    bool live_;
    bool shown_ = false;
};

} // namespace arena
