// The arguments of arena league; see league_args.hpp.

#include "cli/league_args.hpp"

#include <algorithm>
#include <iterator>

#include "cli/steps.hpp"

namespace arena {

namespace {

// Holds the usage of arena league, the words it accepts as subcommands and the options that go
// with each. league_command checks the first word with is_league_subcommand, stores it as the
// action, and only then asks league_options for a parser that fills the same LeagueArgs. A word
// added to this list also needs its own branch in league_command, where the last case, serve, is
// reached without a test.
constexpr std::string_view kSubcommands[] = {"new", "add", "remove", "run", "show", "serve"};

} // namespace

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
    "new makes a league in the new folder DIR; add takes a snapshot of each bot (the files\n"
    "its command names, or FOLDER with --files, are copied into the league, which runs the\n"
    "copy); remove retires a bot (it keeps its history: show --all); run plays games until\n"
    "Ctrl-C (once: the games in progress finish; twice: they end, to be played again\n"
    "later); show prints the table; serve the league's page on 127.0.0.1 until Ctrl-C.\n"
    "With a PostgreSQL league, --db URL on any command gives its address again (with the\n"
    "password that the league's folder does not keep).\n";

// Compares whole words, so "--help" is not a subcommand. league_command uses this to tell "league
// --help" from "league run --help".
bool is_league_subcommand(std::string_view word) {
    return std::find(std::begin(kSubcommands), std::end(kSubcommands), word) !=
           std::end(kSubcommands);
}

// args.action must be set before the call, since it picks the options; the other fields are filled
// later by parse. The parser refers to the fields of args, which must outlive it.
OptionParser league_options(LeagueArgs& args) {
    const std::string& action = args.action;
    OptionParser parser("arena league " + action);
    parser.words(args.words);
    // Each subcommand takes --db, because each of them creates or opens the league; only the help
    // text differs.
    parser.text("db", "URL",
                action == "new"
                    ? "keep the record in a PostgreSQL database (postgresql://...), for\n"
                      "runners on many machines (default: an SQLite file in DIR)"
                    : "the address of the league's PostgreSQL database, with its password",
                args.database);
    // Game settings are taken only here: run reads them back from the league's record, so all its
    // runners play by the same ones.
    if (action == "new") {
        parser.texts("map", "FILE",
                     "a map to play on; repeat for more (default: the smallest shipped\n"
                     "maps for 2 and 4 players); a game has as many players as its map",
                     args.maps);
        add_keep_option(parser, args.keep, "what a game's folder keeps: all, replays or results");
        add_settings_options(parser, args.settings);
    } else if (action == "add") {
        parser.text("files", "FOLDER", "the bot's folder, copied whole", args.files);
    } else if (action == "run") {
        parser.integer("jobs", "N", "games played at once (default: the number of cores)",
                       args.jobs, 1, 1024);
        parser.integer("games", "N", "stop once N more games are recorded", args.games, 1,
                       100'000'000);
        // Given in seconds, up to a day; run_options turns it into milliseconds.
        parser.integer("lease", "S", "seconds a game stays this runner's without a word from it",
                       args.lease_seconds, 1, 86'400);
        add_watch_options(parser, args.watch, Watched::games);
        add_delay_option(parser, args.delay);
    } else if (action == "show") {
        parser.flag("json", "print the table as JSON", args.json)
            .flag("matrix", "also how often each bot finished above each other one", args.matrix)
            .flag("all", "retired bots too", args.all);
    } else if (action == "serve") {
        // Shares the field that serve_command passes on as the port, args.watch.port, without the
        // other watch options.
        parser.integer("port", "N", "the page's port (default: a free one)", args.watch.port, 1,
                       65535);
    }
    // remove has no branch of its own: it takes just its words and --db.
    return parser;
}

} // namespace arena
