// The dispatch of the arena's command line to its commands, and the mapping
// of their errors to exit statuses.

#include "cli/commands.hpp"

#include <iostream>
#include <optional>

#include "process/child.hpp"
#include "util/error.hpp"
#include "util/near_names.hpp"

namespace arena {

namespace {

const char* const kUsage =
    "usage: arena COMMAND [options]\n"
    "\n"
    "  play [options] [BOT...]        play one game (default: vorlith random gatherer raider)\n"
    "  tournament [options] [BOT...]  play many games and print a table per bot\n"
    "  compare [options] CANDIDATE BASELINE [OPPONENT...]\n"
    "                                 is the candidate better? paired games until a\n"
    "                                 sequential test decides\n"
    "  map generate --players N --rows R --cols C [--seed S] [--hills H]\n"
    "                                 write a new symmetric map to standard output\n"
    "  map check FILE...              check map files\n"
    "  view FOLDER [--turn T]         print (and on a desktop open) a game's replay page\n"
    "  watch FOLDER                   serve a page on 127.0.0.1 that follows the game (or games)\n"
    "  league new|add|remove|run|show|serve DIR ...\n"
    "                                 a standing pool of bots that keeps playing, rated live\n"
    "  help [COMMAND]                 this text, or the usage of a command\n"
    "\n"
    "A BOT is random, gatherer, raider, vorlith or a command line such as \"./mybot --fast\"\n"
    "or \"python3 bot.py\", with the files it names taken from the current folder;\n"
    "NAME=BOT shows it as NAME. \"arena\" alone is \"arena play\".\n"
    "Run \"arena COMMAND --help\" for the options of a command.\n"
    "\n"
    "Exit status: 0 done, 1 a game or file could not be completed, 2 a bad command line,\n"
    "map or bot, 3 a game was played but a bot left it (arena play).\n";

using Command = int (*)(const std::vector<std::string>&);

bool is_help_word(const std::string& word) {
    return word == "help" || word == "--help" || word == "-h";
}

struct NamedCommand {
    const char* name;
    Command run;
};

constexpr NamedCommand kCommands[] = {
    {"play", play_command},       {"tournament", tournament_command},
    {"compare", compare_command}, {"map", map_command},
    {"view", view_command},       {"watch", watch_command},
    {"league", league_command}};

// One line for a word that is no command, with the command it was likely
// meant to be; the list of commands is a --help away.
std::string unknown_command(const std::string& name) {
    std::vector<std::string> names;
    for (const NamedCommand& command : kCommands) {
        names.emplace_back(command.name);
    }
    std::string message = "unknown command \"" + name + "\"";
    if (name.starts_with("-")) {
        return message + " (options follow a command, as in \"arena play " + name +
               " …\"; see arena --help)";
    }
    if (const std::optional<std::string> near = nearest_name(name, names)) {
        message += "; did you mean " + *near + "?";
    }
    return message + " (see arena --help)";
}

int run_command(const std::string& name, std::vector<std::string> args) {
    for (const NamedCommand& command : kCommands) {
        if (name == command.name) {
            return command.run(args);
        }
    }
    if (is_help_word(name)) {
        if (!args.empty() && !is_help_word(args.front())) {
            // "arena help map check" is "arena map check --help".
            const std::string topic = args.front();
            args.erase(args.begin());
            args.push_back("--help");
            return run_command(topic, std::move(args));
        }
        std::cout << kUsage;
        return 0;
    }
    throw Error::usage(unknown_command(name));
}

} // namespace

int run_cli(int argc, char** argv) {
    install_interrupt_handlers();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        args.push_back("play");
    }
    const std::string command = args.front();
    args.erase(args.begin());
    try {
        return run_command(command, std::move(args));
    } catch (const Error& error) {
        // A map's error reads "arena: file:line: what is wrong", the form of
        // a program's message about a line of its input that editors jump to.
        std::cerr << "arena: " << error.what() << "\n";
        return exit_status(error.kind());
    } catch (const std::exception& error) {
        // Not raised by the arena itself (memory, the standard library): the
        // command could not be completed.
        std::cerr << "arena: " << error.what() << "\n";
        return exit_status(ErrorKind::system);
    }
}

} // namespace arena
