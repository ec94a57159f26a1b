// arena league: the command line of a standing pool of bots. Each subcommand
// reads its options and hands over to league/, which does the work.

#include <iostream>
#include <thread>
#include <unistd.h>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/steps.hpp"
#include "league/league.hpp"
#include "league/page.hpp"
#include "league/runner.hpp"
#include "league/standings.hpp"
#include "process/sandbox.hpp"

namespace arena {

namespace {

const char* const kLeagueUsage =
    "usage: arena league new DIR [--map FILE]... [--keep WHAT] [--db URL] [game settings]\n"
    "       arena league add DIR [--files FOLDER] [NAME=]BOT...\n"
    "       arena league remove DIR NAME\n"
    "       arena league run DIR [--jobs N] [--games N] [--watch] [--port P]\n"
    "       arena league show DIR [--json] [--matrix] [--all]\n"
    "       arena league serve DIR [--port P]\n"
    "\n"
    "A league is a standing pool of bots that keeps playing: bots are added and removed\n"
    "at any time, also while it runs, and each next game is the one that teaches the most.\n"
    "\n"
    "  new                a league in the new folder DIR\n"
    "    --map FILE       a map to play on; repeat for more (default: the smallest shipped\n"
    "                     maps for 2 and 4 players); a game has as many players as its map\n"
    "    --keep WHAT      what a game's folder keeps: all, replays or results (replays)\n"
    "    --db URL         keep the record in a PostgreSQL database (postgresql://...), for\n"
    "                     runners on many machines; default: an SQLite file in DIR\n"
    "  add                a snapshot of the bot: the files its command names (or FOLDER,\n"
    "                     with --files) are copied into the league, which runs the copy\n"
    "  remove             the bot plays no more; it keeps its history (show --all)\n"
    "  run                plays games until Ctrl-C (once: the games in progress finish;\n"
    "                     twice: they end, to be played again later)\n"
    "    --jobs N         games played at once (default: the number of cores)\n"
    "    --games N        stop once N more games are recorded\n"
    "    --lease S        seconds a game stays this runner's without a word from it (60)\n"
    "    --watch, --port  also serve the league's page, as serve does\n"
    "  show               the table: rating with its 95% interval, games, wins, mean rank,\n"
    "                     timeouts, crashes, when added\n"
    "    --json           as JSON; --matrix: also how each bot fared against each other;\n"
    "                     --all: retired bots too\n"
    "  serve              the league's page on 127.0.0.1, until Ctrl-C\n"
    "\n"
    "With a PostgreSQL league, --db URL on any command gives the address again (with the\n"
    "password that the league's folder does not keep).\n";

struct LeagueArgs {
    std::string action;
    std::vector<std::string> words;
    std::vector<std::string> maps;
    Settings settings;
    std::optional<std::string> keep;
    std::optional<std::string> database;
    std::optional<std::string> files;
    std::optional<int> jobs;
    std::optional<int> games;
    std::optional<int> lease_seconds;
    std::optional<int> port;
    bool watch = false;
    bool json = false;
    bool matrix = false;
    bool all = false;
};

// Options each subcommand takes, besides the game settings of "new".
bool read_option(const std::string& option, ArgReader& reader, LeagueArgs& args) {
    const std::string& action = args.action;
    if (option == "db") {
        args.database = reader.take_value(option);
    } else if (action == "new" && option == "map") {
        args.maps.push_back(reader.take_value(option));
    } else if (action == "new" && option == "keep") {
        args.keep = keep_name(take_keep(reader));
    } else if (action == "add" && option == "files") {
        args.files = reader.take_value(option);
    } else if (action == "run" && option == "jobs") {
        args.jobs = static_cast<int>(reader.take_integer(option, 1, 1024));
    } else if (action == "run" && option == "games") {
        args.games = static_cast<int>(reader.take_integer(option, 1, 100'000'000));
    } else if (action == "run" && option == "lease") {
        args.lease_seconds = static_cast<int>(reader.take_integer(option, 1, 86'400));
    } else if (action == "run" && option == "watch") {
        args.watch = true;
    } else if ((action == "run" || action == "serve") && option == "port") {
        args.port = static_cast<int>(reader.take_integer(option, 1, 65535));
        args.watch = true;
    } else if (action == "show" && option == "json") {
        args.json = true;
    } else if (action == "show" && option == "matrix") {
        args.matrix = true;
    } else if (action == "show" && option == "all") {
        args.all = true;
    } else if (action == "new") {
        return read_setting_option(option, reader, args.settings);
    } else {
        return false;
    }
    return true;
}

LeagueArgs read_args(std::vector<std::string> given) {
    if (given.empty()) {
        throw UsageError(std::string("league needs a subcommand\n") + kLeagueUsage);
    }
    LeagueArgs args;
    args.action = given.front();
    given.erase(given.begin());
    ArgReader reader(std::move(given));
    while (!reader.done()) {
        if (take_words(reader, args.words)) {
            continue;
        }
        const std::string option = reader.take_option();
        if (!read_option(option, reader, args)) {
            throw UsageError("league " + args.action + ": unknown option --" + option +
                             " (see arena league --help)");
        }
    }
    return args;
}

void expect_words(const LeagueArgs& args, std::size_t count, const char* what) {
    if (args.words.size() != count) {
        throw UsageError("league " + args.action + " needs " + what);
    }
}

League open_league(const LeagueArgs& args) {
    try {
        return League::open(args.words.front(), args.database);
    } catch (const LeagueRefusal& refusal) {
        throw UsageError(refusal.what());
    }
}

void say(const std::string& line) {
    std::cerr << "arena: " << line << "\n";
}

int new_command(const LeagueArgs& args) {
    expect_words(args, 1, "its folder: arena league new DIR");
    NewLeague asked;
    asked.folder = args.words.front();
    for (const std::string& map : args.maps) {
        asked.maps.emplace_back(map);
    }
    if (asked.maps.empty()) {
        for (const int players : {2, 4}) {
            asked.maps.push_back(shipped_maps_or_refuse(players).front());
        }
    }
    std::vector<std::string> options = settings_as_options(args.settings);
    for (std::size_t i = 0; i + 1 < options.size(); ++i) {
        if (options[i] == "--seed") {
            options.erase(options.begin() + static_cast<std::ptrdiff_t>(i),
                          options.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            break;
        }
    }
    asked.play_options = options;
    asked.keep = args.keep.value_or("replays");
    asked.seed = args.settings.seed;
    asked.database = args.database;
    if (asked.database && !is_postgresql_url(*asked.database)) {
        throw UsageError("--db takes a postgresql:// address");
    }
    try {
        for (const std::string& line : League::create(asked)) {
            say(line);
        }
    } catch (const LeagueRefusal& refusal) {
        throw UsageError(refusal.what());
    }
    League league = League::open(asked.folder, asked.database);
    say("league " + league.uid() + " in " + league.folder().string() + ", its record in " +
        league.store().database().name() + "; add bots with: arena league add " +
        league.folder().string() + " [NAME=]COMMAND");
    return 0;
}

int add_command(const LeagueArgs& args) {
    if (args.words.size() < 2) {
        throw UsageError("league add needs its folder and a bot: arena league add DIR [NAME=]BOT");
    }
    if (args.files && args.words.size() > 2) {
        throw UsageError("--files is the folder of one bot: add the others on their own");
    }
    League league = open_league(args);
    // Every bot is checked before the first is added.
    const std::vector<BotEntry> bots =
        resolve_bots(std::vector<std::string>(args.words.begin() + 1, args.words.end()));
    for (const BotEntry& bot : bots) {
        try {
            const LeagueBot added = add_bot(
                league, bot.name, bot,
                args.files ? std::optional<std::filesystem::path>(*args.files) : std::nullopt);
            say("bot " + added.name + " added (fingerprint " + added.fingerprint.substr(0, 12) +
                "); the league runs its copy in " +
                (league.folder() / "bots" / added.name).string());
        } catch (const LeagueRefusal& refusal) {
            throw UsageError(refusal.what());
        }
    }
    return 0;
}

int remove_command(const LeagueArgs& args) {
    expect_words(args, 2, "its folder and a bot's name: arena league remove DIR NAME");
    League league = open_league(args);
    const std::string& name = args.words[1];
    if (!league.store().bot_named(name)) {
        throw UsageError("the league has no bot named " + name);
    }
    if (!league.store().retire_bot(name)) {
        say("bot " + name + " was retired before");
        return 0;
    }
    say("bot " + name + " retired: it plays no more games and keeps its history");
    return 0;
}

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

SandboxMode sandbox_of(const std::vector<std::string>& options) {
    for (const std::string& option : options) {
        if (option == "--no-sandbox") {
            return SandboxMode::off;
        }
        if (option == "--sandbox") {
            return SandboxMode::required;
        }
    }
    return SandboxMode::automatic;
}

int run_command(const LeagueArgs& args) {
    expect_words(args, 1, "its folder: arena league run DIR");
    League league = open_league(args);
    const LeagueInfo info = league.store().info();
    const Confinement confinement = choose_confinement(sandbox_of(info.settings.play_options));
    LeagueRunOptions options;
    options.arena = arena_directory() / "arena";
    options.jobs =
        args.jobs.value_or(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    options.games = args.games;
    if (args.lease_seconds) {
        options.lease_ms = *args.lease_seconds * 1000LL;
    }
    options.live = args.watch;
    say("league " + league.folder().string() + " (record in " + league.store().database().name() +
        "): " + std::to_string(info.games) + " games so far, " + std::to_string(options.jobs) +
        " at once" + (args.games ? ", " + std::to_string(*args.games) + " more" : "") + ", " +
        confinement.description);
    const bool live = ::isatty(STDOUT_FILENO) != 0;
    bool shown = false;
    LeagueRunEvents events;
    events.note = [&](const std::string& line) {
        if (shown) {
            std::cout << "\r\033[K" << std::flush;
            shown = false;
        }
        say(line);
    };
    events.progress = [&](const LeagueRunStatus& status) {
        if (!live) {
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
        std::cout << "\r\033[K" << line << std::flush;
        shown = true;
    };
    // The page reads the league through a connection of its own.
    std::unique_ptr<LeaguePages> pages;
    std::unique_ptr<WatchServer> server;
    if (args.watch) {
        pages = std::make_unique<LeaguePages>(open_league(args));
        server = pages->server(args.port.value_or(0));
        server->start();
        say("league page at " + server->address());
    }
    int status = 0;
    try {
        status = run_league(league, options, events);
    } catch (const LeagueRefusal& refusal) {
        throw UsageError(refusal.what());
    }
    if (shown) {
        std::cout << "\r\033[K";
    }
    if (server) {
        server->stop();
    }
    std::cout << standings_table(read_standings(league, false, false)) << std::flush;
    return status;
}

int serve_command(const LeagueArgs& args) {
    expect_words(args, 1, "its folder: arena league serve DIR");
    LeaguePages pages(open_league(args));
    const std::unique_ptr<WatchServer> server = pages.server(args.port.value_or(0));
    say("league page at " + server->address() + " (Ctrl-C stops)");
    server->run();
    return 0;
}

} // namespace

int league_command(std::vector<std::string> args) {
    if (args.empty() || asks_for_help(args)) {
        std::cout << kLeagueUsage << "\ngame settings of new:\n" << kSettingsHelp;
        return args.empty() ? 2 : 0;
    }
    const LeagueArgs parsed = read_args(std::move(args));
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
    if (parsed.action == "serve") {
        return serve_command(parsed);
    }
    throw UsageError("league: unknown subcommand \"" + parsed.action + "\"\n" + kLeagueUsage);
}

} // namespace arena
