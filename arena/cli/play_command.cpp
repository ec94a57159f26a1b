// arena play: one game from its arguments, and its table or result.json
// printed.

#include "cli/commands.hpp"

#include <fcntl.h>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "cli/steps.hpp"
#include "cli/tables.hpp"
#include "cli/watching.hpp"
#include "map/map.hpp"
#include "match/game.hpp"
#include "match/keep.hpp"
#include "match/layout.hpp"
#include "process/bot_user.hpp"
#include "process/child.hpp"
#include "process/cpu_cores.hpp"
#include "process/sandbox.hpp"
#include "process/sandbox_probe.hpp"
#include "result/result_json.hpp"
#include "result/timing.hpp"
#include "util/error.hpp"
#include "util/files.hpp"
#include "util/options.hpp"
#include "util/unique_fd.hpp"
#include "util/whole_number.hpp"

namespace arena {

namespace {

const char* const kPlayUsage =
    "usage: arena play [options] [--] [BOT...]\n"
    "\n"
    "Plays one game (default bots: vorlith random gatherer raider) and prints the table,\n"
    "then a few lines on every bot that left the game or had orders ignored.\n"
    "A BOT is a name (vorlith, random, gatherer, raider) or a command line in one\n"
    "argument (\"python3 bot.py\"), run with the files it names in the current folder;\n"
    "NAME=BOT shows it as NAME. Exit status: 0 played, 3 played but a bot left the game\n"
    "(it could not start, crashed, exited, timed out or flooded), 1 the game could not be\n"
    "completed, 2 a bad command line, map or bot.\n"
    "\n";

// What of a bot's standard error is shown on the console.
constexpr std::size_t kTailLines = 5;
constexpr std::size_t kTailWidth = 160;

// A line of a bot's output made safe for a terminal: control bytes spelled
// out, and cut (on a character boundary) when it is long.
std::string shown(std::string_view line) {
    std::string text;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            text += printable(std::string_view(&c, 1));
        } else {
            text += c;
        }
    }
    if (text.size() > kTailWidth) {
        std::size_t cut = kTailWidth;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) {
            --cut;
        }
        text = text.substr(0, cut) + " [...]";
    }
    return text;
}

// The last lines the bot of a seat wrote to its standard error.
std::vector<std::string> stderr_tail(const std::filesystem::path& folder, std::size_t seat) {
    const std::string text =
        try_read_file(seat_folder(folder, static_cast<int>(seat)) / "stderr.txt");
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty() && lines.size() <= kTailLines) {
        if (rest.back() == '\n') {
            rest.remove_suffix(1);
        }
        const std::size_t start = rest.find_last_of('\n') + 1;
        lines.push_back(shown(rest.substr(start)));
        rest = rest.substr(0, start);
    }
    if (lines.size() > kTailLines) {
        lines.back() = "...";
    }
    return {lines.rbegin(), lines.rend()};
}

} // namespace

namespace {

struct PlayArgs {
    Settings settings;
    std::optional<std::string> map_file;
    std::optional<std::string> folder;
    bool json = false;
    WatchChoice watch;
    std::chrono::milliseconds delay{0};
    Keep keep = Keep::all;
    std::optional<std::string> tournament;
    std::optional<int> game_number;
    std::optional<std::string> bot_cpus;
    std::optional<std::string> cgroup;
    std::optional<std::string> sandbox_known;
    std::optional<std::string> sandbox_keeper;
    std::optional<std::string> bot_users;
    std::vector<std::string> bots;
};

OptionParser play_options(PlayArgs& args) {
    OptionParser parser("arena play");
    parser
        .text("map", "FILE", "the map (default: the smallest shipped map for the number of bots)",
              args.map_file)
        .text("out", "DIR", "the game's folder (default: games/<timestamp>/)", args.folder)
        .flag("json", "print the result as one JSON object instead of the table", args.json);
    add_keep_option(parser, args.keep, "what the folder keeps: all, replays or results");
    parser
        .text("tournament", "ID",
              "with --game: the game is game N of tournament ID (set by arena tournament)",
              args.tournament)
        .integer("game", "N", "with --tournament: the game's number in the tournament",
                 args.game_number, 1, 100'000'000)
        .text("bot-cpus", "LIST",
              "keep each bot to cores of its own, an equal share of these (\"0-3,8\")",
              args.bot_cpus)
        .text("cgroup", "DIR",
              "a cgroup v2 folder of the arena's own, delegated to it: each confined\n"
              "bot gets a cgroup there, which holds it to its memory and processes",
              args.cgroup)
        // Given by the arena that runs the game, which found out what a
        // sandbox can have here; not listed, as no user sets it.
        .text("sandbox-known", "FEATURES", "", args.sandbox_known)
        // Given by the tournament, comparison or league that keeps sandboxes
        // for its games' bots.
        .text("sandbox-keeper", "DIR", "", args.sandbox_keeper)
        // Given by the tournament or comparison that reserved the bots' user
        // ids for the game, with the descriptor that holds them.
        .text("bot-users", "FIRST", "", args.bot_users)
        .words(args.bots);
    add_watch_options(parser, args.watch, Watched::one_game);
    add_delay_option(parser, args.delay);
    add_settings_options(parser, args.settings);
    return parser;
}

// What the arena that runs this game found a sandbox can have here, taken
// as is, so that the game does not start one to find out again.
void take_known_sandbox(const std::optional<std::string>& features) {
    if (!features) {
        return;
    }
    const std::optional<SandboxSupport> known = support_of_features(*features);
    if (!known) {
        throw Error::usage("--sandbox-known " + *features +
                           ": not one of size, userns, size,userns and plain");
    }
    assume_sandbox_support(*known);
}

// The bots' user ids from first that the run reserved for the game and
// shares on the first extra descriptor.
BotUsers held_bot_users(const std::string& first) {
    const std::optional<uid_t> id = whole_number<uid_t>(first);
    if (!id) {
        throw Error::usage("--bot-users " + first + ": not a user id");
    }
    UniqueFd hold(kFirstExtraDescriptor);
    // The games' own processes are not to inherit it.
    ::fcntl(hold.get(), F_SETFD, FD_CLOEXEC);
    return BotUsers::held(*id, std::move(hold));
}

// The game the arguments ask for, its map read and its bots resolved; refused
// with a usage Error before anything is written.
GameOptions game_of(const PlayArgs& args) {
    if (args.tournament.has_value() != args.game_number.has_value()) {
        throw Error::usage("--tournament and --game go together");
    }
    GameOptions options;
    options.settings = args.settings;
    if (args.tournament) {
        options.tournament = TournamentGame{*args.tournament, *args.game_number};
    }
    const std::vector<std::string> bots = args.bots.empty() ? default_bots() : args.bots;
    if (bots.size() < static_cast<std::size_t>(kMinPlayers) ||
        bots.size() > static_cast<std::size_t>(kMaxPlayers)) {
        throw Error::usage("a game needs 2 to 10 bots, " + std::to_string(bots.size()) + " given");
    }
    options.map_file = args.map_file
                           ? named_map(*args.map_file)
                           : shipped_maps_or_refuse(static_cast<int>(bots.size())).front().string();
    options.map = load_map(options.map_file);
    if (options.map.players != static_cast<int>(bots.size())) {
        throw Error::usage(options.map_file + " is a map for " +
                           std::to_string(options.map.players) + " players, but " +
                           std::to_string(bots.size()) + " bots were given");
    }
    if (args.cgroup) {
        options.cgroups = std::filesystem::absolute(*args.cgroup).lexically_normal();
    }
    if (args.sandbox_keeper) {
        options.sandbox_keeper = std::filesystem::absolute(*args.sandbox_keeper).lexically_normal();
    }
    if (args.bot_users) {
        options.bot_users = std::make_shared<const BotUsers>(held_bot_users(*args.bot_users));
    }
    if (args.bot_cpus) {
        options.bot_cores = read_core_list(*args.bot_cpus, "--bot-cpus");
        if (options.bot_cores.size() < bots.size()) {
            throw Error::usage("--bot-cpus " + *args.bot_cpus + ": " +
                               std::to_string(options.bot_cores.size()) + " cores for " +
                               std::to_string(bots.size()) + " bots, which need one each");
        }
    }
    options.bots = resolve_bots(bots, options.settings);
    if (args.folder) {
        options.folder = *args.folder;
    }
    options.live_trace = args.watch.serve || args.watch.live;
    options.turn_delay = args.delay;
    return options;
}

// How the first line names the cores of the bots: "; bots on cores 0-1, 2-3".
std::string cores_description(const GameOptions& options) {
    if (options.bot_cores.empty()) {
        return "";
    }
    std::string text = "; bots on cores";
    for (const CoreList& cores : bot_core_sets(options.bot_cores, options.map.players)) {
        text += (text.back() == 's' ? " " : ", ") + core_list_text(cores);
    }
    return text;
}

// The table, or the JSON line, and a block for every bot that left the game
// or had orders ignored.
void print_result(const GameResult& result, bool as_json) {
    std::cout << (as_json ? result_json(result) : game_table(result));
    // Standard output keeps nothing but the JSON line when it is asked for.
    std::ostream& blocks = as_json ? std::cerr : std::cout;
    for (std::size_t seat = 0; seat < result.players.size(); ++seat) {
        if (needs_failure_block(result.players[seat])) {
            blocks << "\n" << failure_block(result, seat, stderr_tail(result.folder, seat));
        }
    }
    std::cout << std::flush;
}

} // namespace

int play_command(const std::vector<std::string>& args) {
    PlayArgs parsed;
    const OptionParser parser = play_options(parsed);
    if (asks_for_help(args)) {
        std::cout << kPlayUsage << parser.help();
        return 0;
    }
    parser.parse(args);
    take_known_sandbox(parsed.sandbox_known);
    GameOptions options = game_of(parsed);
    const Confinement confinement = choose_confinement(options.settings, options.cgroups);
    if (options.folder.empty()) {
        options.folder = fresh_folder("");
    }
    // What the folder does not keep is not copied out of the bots' disks.
    options.keep_bot_files = parsed.keep == Keep::all;
    std::cerr << "arena: map " << options.map_file << ", seed " << options.settings.seed
              << ", folder " << options.folder.string() << ", " << confinement.description
              << cores_description(options) << "\n";

    LiveLine line(!parsed.json);
    ProgressFn progress;
    if (line.live()) {
        progress = [&](const World& world, const std::vector<PlayerResult>& players) {
            line.show(progress_line(world.turn(), options.settings.turns, players));
        };
    }
    std::optional<WatchOptions> shown;
    if (parsed.watch.serve) {
        shown = WatchOptions{options.folder,
                             false,
                             {},
                             parsed.watch.port,
                             served_file_limit(options.settings.log_limit_mib)};
    }
    const WatchGuard watch(std::move(shown));
    if (parsed.watch.wait_for_page) {
        options.before_first_turn = [&watch] { watch.wait_for_page(); };
    }
    const GameResult result = run_game(options, progress);
    apply_keep(options.folder, parsed.keep);
    line.clear();
    print_result(result, parsed.json);
    warn_if_loaded(close_answers(result, options.settings), "play fewer games at once");
    return any_bot_left(result) ? kExitBotLeft : 0;
}

} // namespace arena
