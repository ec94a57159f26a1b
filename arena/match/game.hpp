#pragma once

// One game from start to end: its bots started (confined where the settings
// ask), the turns played through the rules, and its files written.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "core/world.hpp"
#include "map/map.hpp"
#include "match/bots.hpp"
#include "process/bot_link.hpp"
#include "process/bot_user.hpp"
#include "result/result.hpp"
#include "util/clock.hpp"

namespace arena {

struct GameOptions {
    MapData map;
    // The map file as given, for the result.
    std::string map_file;
    Settings settings;
    std::vector<BotEntry> bots;
    std::filesystem::path folder;
    // Set when the game is one of a tournament's; recorded in the result.
    std::optional<TournamentGame> tournament;
    // The cores the bots keep to, shared out among them (bot_core_sets);
    // empty for any.
    CoreList bot_cores;
    // A cgroup v2 folder given to the arena, in which each confined bot gets
    // a cgroup of its own (process/bot_cgroup.hpp).
    std::optional<std::filesystem::path> cgroups;
    // The ids of the bots' users, where the run that plays the game reserved
    // them; else the game reserves them itself, where its bots have users.
    std::shared_ptr<const BotUsers> bot_users;
    // The folder of the keeper of sandboxes kept for many games
    // (process/sandbox_keeper.hpp) that confined bots start in, if any.
    std::optional<std::filesystem::path> sandbox_keeper;
    // Writes the live trace (replay/live_trace.hpp) for pages that follow the game.
    bool live_trace = false;
    // Whether what confined bots leave in their folders is copied out of their
    // disks at the end (not when the folder keeps only the arena's files).
    bool keep_bot_files = true;
    // Called once the bots have loaded and the game's first state is written,
    // before turn 1: a watched game may wait there for its page.
    std::function<void()> before_first_turn;
    // How long to wait after each turn before the next, for those who watch.
    std::chrono::milliseconds turn_delay{0};
};

// Called after every resolved turn, for the live progress line.
using ProgressFn = std::function<void(const World&, const std::vector<PlayerResult>&)>;

// Each bot's equal share of the cores, in seat order: as many cores each as
// divide evenly.
std::vector<CoreList> bot_core_sets(const CoreList& cores, int players);

// Plays one game in options.folder, which must not hold a game yet, and
// writes the replay, the result and the bots' logs there. Throws a usage
// Error when the folder holds a game already or the bots do not fit the map,
// and a system Error when the folder or a file cannot be written or the bots
// cannot be confined as the settings ask.
GameResult run_game(const GameOptions& options, const ProgressFn& progress = {});

// The view of the sandbox that a confined bot of a game in folder game
// asks the keeper in folder keeper for (process/sandbox_keeper.hpp).
std::vector<std::string> kept_sandbox_view(const BotEntry& bot, const Settings& settings,
                                           const std::filesystem::path& keeper,
                                           const std::filesystem::path& game);

// Refuses with an input Error a bot that would run confined as a user of its
// own (the arena runs as root) and that this user could not start: a folder
// on the way to its program or to a file its command names lets no other
// user in, say. The message names what stops it and the way out.
void refuse_if_out_of_reach(const BotEntry& bot, const Settings& settings);

} // namespace arena
