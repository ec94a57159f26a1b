// arena league: the command line of a standing pool of bots. Each subcommand
// reads its options and hands over to league/, which does the work.

#include <algorithm>
#include <iostream>
#include <thread>
#include <unistd.h>

#include "cli/commands.hpp"
#include "cli/league_args.hpp"
#include "cli/steps.hpp"
#include "cli/watching.hpp"
#include "config/settings.hpp"
#include "league/league.hpp"
#include "league/page.hpp"
#include "league/runner.hpp"
#include "league/standings.hpp"
#include "process/sandbox.hpp"
#include "util/error.hpp"
#include "util/options.hpp"

namespace arena {

namespace {

// Carries out the subcommands of arena league on a league opened from its folder. league_command
// picks the subcommand, parses its options into LeagueArgs and calls one function for it, which
// checks its words first and then opens or creates the league. Messages go to standard error
// through say, while tables and JSON go to standard output. A run is the longest path: settings
// from the league's record, confinement, sandboxes, an optional page, the games, and the table at
// the end.
void expect_words(const LeagueArgs& args, std::size_t count, const char* what) {
    if (args.words.size() != count) {
        throw Error::usage("league " + args.action + " needs " + what);
    }
}

// Takes the first word as the folder, so callers must have checked the number of words. Each call
// opens the league anew.
League open_league(const LeagueArgs& args) {
    return League::open(args.words.front(), args.database);
}

// Writes to standard error, which keeps the output of show --json a single document.
void say(const std::string& line) {
    std::cerr << "arena: " << line << "\n";
}

// Creates the league and opens it again with the same address, to report its id, folder and record
// as they were stored.
int new_command(const LeagueArgs& args) {
    expect_words(args, 1, "its folder: arena league new DIR");
    NewLeague asked;
    asked.folder = args.words.front();
    for (const std::string& map : args.maps) {
        asked.maps.emplace_back(map);
    }
    // Without --map the league gets two maps: the first shipped one for 2 players and the first
    // for 4.
    if (asked.maps.empty()) {
        for (const int players : {2, 4}) {
            asked.maps.push_back(shipped_maps_or_refuse(players).front());
        }
    }
    // The seed is left out of the options and handed over on its own below.
    asked.play_options = settings_as_options(args.settings, WithSeed::no);
    asked.keep = keep_name(args.keep);
    asked.seed = args.settings.seed;
    asked.database = args.database;
    // Tested before League::create, so a mistyped address leaves no half-made league behind.
    if (asked.database && !is_postgresql_url(*asked.database)) {
        throw Error::usage("--db takes a postgresql:// address");
    }
    for (const std::string& line : League::create(asked)) {
        say(line);
    }
    League league = League::open(asked.folder, asked.database);
    say("league " + league.uid() + " in " + league.folder().string() + ", its record in " +
        league.store().database().name() + "; add bots with: arena league add " +
        league.folder().string() + " [NAME=]COMMAND");
    return 0;
}

// Adds one or more bots. The first word is the folder, so the bots start at the second.
int add_command(const LeagueArgs& args) {
    if (args.words.size() < 2) {
        throw Error::usage(
            "league add needs its folder and a bot: arena league add DIR [NAME=]BOT");
    }
    // Folder and bot make two words; a third would be a second bot for the same --files.
    if (args.files && args.words.size() > 2) {
        throw Error::usage("--files is the folder of one bot: add the others on their own");
    }
    League league = open_league(args);
    // Every bot is checked before the first is added.
    const std::vector<BotEntry> bots =
        resolve_bots(std::vector<std::string>(args.words.begin() + 1, args.words.end()));
    // Compares each bot with those before it only, which is enough to find a repeated name: for a,
    // b, a the third finds the first.
    for (auto bot = bots.begin(); bot != bots.end(); ++bot) {
        const auto same_name = [&](const BotEntry& other) { return other.name == bot->name; };
        if (std::any_of(bots.begin(), bot, same_name)) {
            throw Error::input("bot " + bot->name +
                               " is given twice; give each version a name of its own "
                               "(NAME=COMMAND)");
        }
    }
    for (const BotEntry& bot : bots) {
        const LeagueBot added =
            add_bot(league, bot.name, bot,
                    args.files ? std::optional<std::filesystem::path>(*args.files) : std::nullopt);
        say("bot " + added.name + " added (fingerprint " + added.fingerprint.substr(0, 12) +
            "); the league runs its copy in " + (league.folder() / "bots" / added.name).string());
    }
    return 0;
}

// Tells three cases apart: an unknown name is a usage error, a bot retired earlier is only
// reported, with status 0, and a playing bot is retired. Repeating the command therefore does no
// harm.
int remove_command(const LeagueArgs& args) {
    expect_words(args, 2, "its folder and a bot's name: arena league remove DIR NAME");
    League league = open_league(args);
    const std::string& name = args.words[1];
    if (!league.store().bot_named(name)) {
        throw Error::usage("the league has no bot named " + name);
    }
    if (!league.store().retire_bot(name)) {
        say("bot " + name + " was retired before");
        return 0;
    }
    say("bot " + name + " retired: it plays no more games and keeps its history");
    return 0;
}

// The matrix is asked for when the standings are read, and printed only in the table form; with
// --json the standings go out as one document.
int show_command(const LeagueArgs& args) {
    expect_words(args, 1, "its folder: arena league show DIR");
    League league = open_league(args);
    const Standings standings = read_standings(league, args.all, args.matrix);
    if (args.json) {
        std::cout << standings_json(standings);
    } else {
        std::cout << standings_table(standings) << (args.matrix ? standings_matrix(standings) : "");
    }
    return 0;
}

// Collects what the runner needs from the arguments. The confinement is not included: run_command
// appends its options afterwards.
LeagueRunOptions run_options(const LeagueArgs& args) {
    LeagueRunOptions options;
    options.arena = arena_directory() / "arena";
    options.jobs =
        args.jobs.value_or(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    options.games = args.games;
    // The lease is counted in milliseconds from here on: 60 seconds become 60000.
    options.lease_ms = args.lease_seconds * 1000;
    options.live = args.watch.serve;
    options.play_options = delay_options(args.delay);
    return options;
}

// What a run shows while it plays: its notes, and on a terminal one line of
// progress that each note or the next progress replaces.
class RunDisplay {
public:
    // The callbacks hold a pointer to this object, so it must outlive the run that uses them.
    LeagueRunEvents events() {
        LeagueRunEvents events;
        // The progress line is erased first, or the note would be written behind it on the same
        // line of the terminal.
        events.note = [this](const std::string& line) {
            clear();
            say(line);
        };
        events.progress = [this](const LeagueRunStatus& status) { show(status); };
        return events;
    }

    // Returns to the start of the line and erases to its end, but only if a progress line is
    // there, so it can be called at any time and writes no control codes into a redirected output.
    void clear() {
        if (shown_) {
            std::cout << "\r\033[K" << std::flush;
            shown_ = false;
        }
    }

private:
    void show(const LeagueRunStatus& status) {
        if (!live_) {
            return;
        }
        std::string line = "games " + std::to_string(status.league_games) + " (" +
                           std::to_string(status.played) + " now), " +
                           std::to_string(status.running) + " running";
        if (status.failed > 0) {
            line += ", " + std::to_string(status.failed) + " failed";
        }
        if (!status.leader.empty()) {
            line += ", leader " + status.leader;
        }
        // Erasing before writing keeps the end of a longer line from showing behind a shorter one.
        std::cout << "\r\033[K" << line << std::flush;
        shown_ = true;
    }

    bool live_ = ::isatty(STDOUT_FILENO) != 0;
    bool shown_ = false;
};

// Plays the league's games and prints the table when the run ends. The exit status is the one
// run_league returns.
int run_command(const LeagueArgs& args) {
    expect_words(args, 1, "its folder: arena league run DIR");
    League league = open_league(args);
    const LeagueInfo info = league.store().info();
    // The settings come from the league's record and not from the command line, as run has no
    // options for them.
    const Settings settings = game_settings(info.settings);
    const Confinement confinement = choose_confinement(settings);
    LeagueRunOptions options = run_options(args);
    const std::vector<std::string> confining = confinement_options(confinement, std::nullopt);
    options.play_options.insert(options.play_options.end(), confining.begin(), confining.end());
    // Must live until run_league has returned, and needs the play options with the confinement
    // already added.
    const std::optional<SandboxKeeper> keeper =
        keep_sandboxes(confinement, std::nullopt, settings, options.play_options);
    say("league " + league.folder().string() + " (record in " + league.store().database().name() +
        "): " + std::to_string(info.games) + " games so far, " + std::to_string(options.jobs) +
        " at once" + (args.games ? ", " + std::to_string(*args.games) + " more" : "") + ", " +
        confinement.description);
    RunDisplay display;
    // The page reads the league through a connection of its own.
    std::unique_ptr<LeaguePages> pages;
    // Declared after pages, and so destroyed before it, also when an exception ends the run: the
    // server is made by pages.
    std::unique_ptr<WatchServer> server;
    if (args.watch.serve) {
        pages = std::make_unique<LeaguePages>(open_league(args));
        server = pages->server(args.watch.port);
        server->start();
        say("league page at " + server->address());
    }
    const int status = run_league(league, options, display.events());
    // Removes the last progress line, so that the table starts on an empty one.
    display.clear();
    if (server) {
        server->stop();
    }
    // Read anew after the games, so it includes their results; the two false arguments leave out
    // retired bots and the matrix.
    std::cout << standings_table(read_standings(league, false, false)) << std::flush;
    return status;
}

// The address is printed before run, which does not return until the server is stopped.
int serve_command(const LeagueArgs& args) {
    expect_words(args, 1, "its folder: arena league serve DIR");
    LeaguePages pages(open_league(args));
    const std::unique_ptr<WatchServer> server = pages.server(args.watch.port);
    say("league page at " + server->address() + " (Ctrl-C stops)");
    server->run();
    return 0;
}

} // namespace

// Help is handled in two places: without a subcommand the general usage is printed here, and with
// one the options of that subcommand follow below. With no arguments at all the usage is printed
// and the call still fails as a usage error.
int league_command(const std::vector<std::string>& args) {
    const bool help = asks_for_help(args);
    if (args.empty() || (help && !is_league_subcommand(args.front()))) {
        std::cout << kLeagueUsage;
        if (!help) {
            throw Error::usage("league needs a subcommand: new, add, remove, run, show or serve");
        }
        return 0;
    }
    LeagueArgs parsed;
    parsed.action = args.front();
    if (!is_league_subcommand(parsed.action)) {
        throw Error::usage("league: unknown subcommand \"" + parsed.action + "\"\n" + kLeagueUsage);
    }
    // The action is set and checked by now, which league_options relies on.
    const OptionParser parser = league_options(parsed);
    if (help) {
        std::cout << kLeagueUsage << "\noptions of league " << parsed.action << ":\n"
                  << parser.help();
        return 0;
    }
    // Skips the subcommand itself, which would otherwise count as the first of the words.
    parser.parse({args.begin() + 1, args.end()});
    if (parsed.action == "new") {
        return new_command(parsed);
    }
    if (parsed.action == "add") {
        return add_command(parsed);
    }
    if (parsed.action == "remove") {
        return remove_command(parsed);
    }
    if (parsed.action == "run") {
        return run_command(parsed);
    }
    if (parsed.action == "show") {
        return show_command(parsed);
    }
    // Only serve is left, since the action was checked against the list above.
    return serve_command(parsed);
}

} // namespace arena
