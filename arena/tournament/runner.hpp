#pragma once

// A tournament's games played: what each game's folder holds, the games
// still to play, and the arena processes that play them side by side.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "match/keep.hpp"
#include "process/bot_user.hpp"
#include "process/cpu_cores.hpp"
#include "process/sandbox_keeper.hpp"
#include "result/result.hpp"
#include "tournament/plan.hpp"

namespace arena {

// What a planned game's folder holds.
enum class GameState {
    // A complete result.json of this very game.
    done,
    // No folder yet.
    absent,
    // A folder without result.json: a game that was stopped or failed.
    unfinished,
    // A result.json that cannot be read or is not this game's; never touched.
    damaged,
};

struct GameCheck {
    GameState state = GameState::absent;
    // Why an unfinished or damaged game is not done.
    std::string reason;
    std::optional<GameResult> result;
};

GameCheck check_game(const PlannedGame& game, const TournamentPlan& plan);

struct RunOptions {
    // The arena executable that plays each game.
    std::filesystem::path arena;
    int jobs = 1;
    Keep keep = Keep::all;
    // More options for every game's "arena play".
    std::vector<std::string> play_options;
    // The cores shared out among the games played at once, each game's bots
    // on cores of their own (pinned_cores); empty for bots on any.
    CoreList cores;
    // Whether the run reserves each game's bots' user ids itself, where
    // confined bots run as users of their own: the run looks up the ids
    // that no account has, so that its games need not.
    bool reserves_bot_users = false;
};

// The cores a run of jobs games at once, of at most seats bots each, keeps
// its bots to: those asked for ("none" for any), or by default every core
// the arena may use when each bot can have one of its own, else none.
// Throws a usage Error naming --bot-cpus for a list too short for one core
// per bot.
CoreList pinned_cores(const std::optional<std::string>& asked, int jobs, int seats);

// The kept sandboxes that the games that start first ask for, by view, for
// the keeper to start as the run starts: the games' bots resolved as their
// games resolve them. A bot that cannot be resolved is left to its game.
FirstViews first_games_views(std::vector<PlannedGame> first, const Settings& settings);

// The most seats of a game of the plan.
int most_seats(const TournamentPlan& plan);

// Games played at once unless told: one per core.
int default_jobs();

// What the folders of a tournament's games keep unless told: everything up
// to 100 games, the results alone for more.
Keep default_keep(int games);

// The games of the plan to play: those only lists ("4,17-18"), or every one.
// Throws a usage Error naming --only for a list that is not of the plan's
// games.
std::vector<PlannedGame> games_to_play(const TournamentPlan& plan,
                                       const std::optional<std::string>& only);

// The "arena play" command of a planned game, its bots kept to bot_cores
// (shared out among them) when there are any, and run as the users from
// first_user on when the run reserved them.
std::vector<std::string> game_command(const TournamentPlan& plan, const PlannedGame& game,
                                      const RunOptions& options, const CoreList& bot_cores = {},
                                      std::optional<uid_t> first_user = std::nullopt);

// A game of the run: its result, or why there is none.
struct GameOutcome {
    PlannedGame game;
    std::optional<GameResult> result;
    std::string failure;
    // False for a game whose result was there before the run.
    bool played = false;
};

struct RunCounts {
    int done = 0;
    int failed = 0;
    int running = 0;
    // Games of the run, those done before it included.
    int total = 0;
    // Games played in this run so far, and those that were done before it.
    int played = 0;
    int skipped = 0;
};

// Called once per game as it ends; false stops the run.
using OutcomeFn = std::function<bool(const GameOutcome&, const RunCounts&)>;

// Plays the games of the plan that are not done yet, in the order given and
// jobs at a time, each as an arena process of its own with its output in its
// folder's arena-output.txt. A game done before is passed over, and the
// folder of an unfinished one emptied first; a damaged one is reported and
// left as it is. outcome is called once per game, in the order they end; when
// it returns false no more games start and the running ones are ended.
RunCounts run_games(const TournamentPlan& plan, const std::vector<PlannedGame>& games,
                    const RunOptions& options, const OutcomeFn& outcome);

} // namespace arena
