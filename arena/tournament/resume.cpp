// Taking up a tournament's folder: the kept plan against the one asked for,
// growing it, and the bots against the fingerprints of those that played.
#include "tournament/resume.hpp"

#include <algorithm>

#include "tournament/runner.hpp"
#include "util/error.hpp"
#include "util/files.hpp"

namespace arena {

namespace {

// Decides which plan a tournament's folder plays, then makes the folder match. settle_plan just
// reads: without a kept plan it takes the one asked for, otherwise check_same_games refuses a
// different tournament, and the kept plan becomes the base that growth, a new chunk and new
// fingerprints amend, with check_bots adding the games to replay. commit_plan carries the
// resulting SettledPlan out on disk, and remember_plan does both in that order. Since the refusals
// are thrown while settling, a refused run leaves the folder untouched.
std::string joined(const std::vector<std::string>& phrases, const std::string& between) {
    std::string text;
    for (std::size_t p = 0; p < phrases.size(); ++p) {
        text += (p ? between : "") + phrases[p];
    }
    return text;
}

// The games of the plan, from 1 to last, in which the bot holds a seat.
std::vector<int> games_of(const TournamentPlan& plan, const std::string& bot, int last) {
    std::vector<int> games;
    for (int number = 1; number <= last; ++number) {
        const std::vector<std::string> seats = planned_game(plan, number).seats;
        // A bot that holds several seats of one game still adds its number once.
        if (std::find(seats.begin(), seats.end(), bot) != seats.end()) {
            games.push_back(number);
        }
    }
    return games;
}

// Refuses a plan that does not play the kept plan's games.
void check_same_games(const TournamentPlan& kept, const TournamentPlan& asked,
                      const SettleOptions& options) {
    std::vector<std::string> differences = plan_differences(kept, asked);
    // Asking for more games is no difference, as settle_plan grows the plan. With 40 games kept
    // and 12 asked for, the run is refused unless some_games is set, and the message suggests
    // --only 1-12.
    if (asked.games < kept.games && !options.some_games) {
        differences.push_back("--games " + std::to_string(kept.games) + " there, " +
                              std::to_string(asked.games) +
                              " here (a tournament grows but does not shrink; --only 1-" +
                              std::to_string(asked.games) + " plays some of its games)");
    }
    if (!differences.empty()) {
        throw Error::usage(asked.folder.string() + " holds another tournament (" +
                           plan_file(asked.folder).string() + "): " + joined(differences, "; ") +
                           ". Give another --out for a new tournament.");
    }
}

// The games of a changed bot to play again: those whose folders hold its
// earlier games or games that never ended; a damaged folder stays as it is.
std::vector<int> games_to_replay(const TournamentPlan& plan, const std::string& bot) {
    std::vector<int> games;
    for (int number : games_of(plan, bot, plan.games)) {
        const GameState state = check_game(planned_game(plan, number), plan).state;
        // Games in any other state are left out, so their folders are not removed by commit_plan.
        if (state == GameState::done || state == GameState::unfinished) {
            games.push_back(number);
        }
    }
    return games;
}

// Compares every bot with the one that played its games so far.
void check_bots(const TournamentPlan& kept, const TournamentPlan& asked,
                const SettleOptions& options, SettledPlan& settled) {
    std::vector<std::string> changes;
    for (std::size_t b = 0; b < asked.bots.size(); ++b) {
        // One index serves the bots and both lists of fingerprints, so all three must be equally
        // long; settle_plan compares the sizes before it calls.
        const BotFingerprint& then = kept.fingerprints[b];
        const BotFingerprint& now = asked.fingerprints[b];
        if (then.fingerprint == now.fingerprint) {
            continue;
        }
        const std::string bot = asked.bots[b];
        // Counted over the kept plan's games, so games added by growth in the same run are not
        // part of the number.
        const auto count = std::to_string(games_of(kept, bot, kept.games).size());
        changes.push_back("bot " + bot + " has changed since its games there were played (" +
                          joined(changed_files(then, now), ", ") + ")");
        if (options.replay_changed) {
            settled.notes.push_back(changes.back() + "; its " + count + " games are played again");
            const std::vector<int> again = games_to_replay(settled.plan, bot);
            settled.replayed.insert(settled.replayed.end(), again.begin(), again.end());
            // The plan takes the new fingerprint, so the next run compares the bot with the one
            // that plays these games again.
            settled.plan.fingerprints[b] = now;
            settled.write = true;
        } else {
            changes.back() += "; --replay-changed plays its " + count + " games again";
        }
    }
    // Thrown after the loop, so that one message names all the changed bots.
    if (!changes.empty() && !options.replay_changed) {
        throw Error::usage(asked.folder.string() + ": " + joined(changes, "; ") +
                           ". Give another --out for a new tournament.");
    }
    // A game that seats two changed bots was added once for each. Games 3, 5 for one bot and 2, 3
    // for another become 2, 3, 5.
    std::sort(settled.replayed.begin(), settled.replayed.end());
    settled.replayed.erase(std::unique(settled.replayed.begin(), settled.replayed.end()),
                           settled.replayed.end());
}

} // namespace

SettledPlan settle_plan(const TournamentPlan& asked, const SettleOptions& options) {
    SettledPlan settled;
    const std::optional<TournamentPlan> kept = read_kept_plan(asked.folder);
    if (!kept) {
        settled.plan = asked;
        settled.write = true;
        return settled;
    }
    check_same_games(*kept, asked, options);
    // What is not amended below stays as the folder has it; the folder itself is the path this run
    // was given.
    settled.plan = *kept;
    settled.plan.folder = asked.folder;
    if (asked.games > kept->games) {
        settled.plan.games = asked.games;
        settled.notes.push_back("the tournament grows from " + std::to_string(kept->games) +
                                " to " + std::to_string(asked.games) + " games");
        settled.write = true;
    }
    // Without new_chunk the settled plan keeps the chunk of the folder, whatever was asked for.
    if (options.new_chunk && asked.chunk != kept->chunk) {
        settled.plan.chunk = asked.chunk;
        settled.write = true;
    }
    if (kept->fingerprints.empty() && !asked.fingerprints.empty()) {
        settled.notes.push_back(
            plan_file(asked.folder).string() +
            " was written by an earlier arena and kept no fingerprints of the bots: they are "
            "recorded now, and the games played before could not be checked against them (if a "
            "bot has changed since, give another --out)");
        settled.plan.fingerprints = asked.fingerprints;
        settled.write = true;
    } else if (kept->fingerprints.size() == asked.bots.size() &&
               asked.fingerprints.size() == asked.bots.size()) {
        check_bots(*kept, asked, options, settled);
    }
    return settled;
}

void commit_plan(const SettledPlan& settled) {
    const std::filesystem::path& folder = settled.plan.folder;
    std::error_code error;
    // The error_code form reports instead of throwing a filesystem_error, so that a failure
    // reaches the caller as a system Error with the path. A folder that already exists is no
    // error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw Error::system(folder.string() + ": cannot create: " + error.message());
    }
    for (int number : settled.replayed) {
        const std::filesystem::path game = game_folder(settled.plan, number);
        // Removing a folder that is already gone is no error either, so a run that was stopped
        // halfway through this loop can repeat it.
        std::filesystem::remove_all(game, error);
        if (error) {
            throw Error::system(game.string() + ": cannot remove: " + error.message());
        }
    }
    // When nothing in the plan changed, the kept file is not rewritten.
    if (settled.write) {
        write_file_atomically(plan_file(folder), plan_json(settled.plan));
    }
}

TournamentPlan remember_plan(const TournamentPlan& asked, const SettleOptions& options) {
    SettledPlan settled = settle_plan(asked, options);
    commit_plan(settled);
    // A member of a local is not moved by a plain return, so without std::move the whole plan
    // would be copied.
    return std::move(settled.plan);
}

} // namespace arena
