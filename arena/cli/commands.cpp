#include "cli/commands.hpp"

#include <iostream>

#include "cli/options.hpp"
#include "map/map.hpp"
#include "process/child.hpp"

namespace arena {

namespace {

const char* const kUsage =
    "usage: arena COMMAND [options]\n"
    "\n"
    "  play [options] [BOT...]        play one game (default: vorlith random gatherer raider)\n"
    "  tournament [options] [BOT...]  play many games and print a table per bot\n"
    "  map generate --players N --rows R --cols C [--seed S] [--hills H]\n"
    "                                 write a new symmetric map to standard output\n"
    "  map check FILE...              check map files\n"
    "  view GAME_FOLDER               print (and on a desktop open) the game's replay.html\n"
    "  watch FOLDER                   serve a page on 127.0.0.1 that follows the game (or games)\n"
    "\n"
    "A BOT is random, gatherer, raider, vorlith or a command line such as \"./mybot --fast\".\n"
    "Run \"arena COMMAND --help\" for the options of a command.\n";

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
        if (command == "play") {
            return play_command(std::move(args));
        }
        if (command == "tournament") {
            return tournament_command(std::move(args));
        }
        if (command == "map") {
            return map_command(std::move(args));
        }
        if (command == "view") {
            return view_command(args);
        }
        if (command == "watch") {
            return watch_command(std::move(args));
        }
        if (command == "help" || command == "--help" || command == "-h") {
            std::cout << kUsage;
            return 0;
        }
        throw UsageError("unknown command \"" + command + "\"\n" + kUsage);
    } catch (const UsageError& error) {
        std::cerr << "arena: " << error.what() << "\n";
        return 2;
    } catch (const MapError& error) {
        std::cerr << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "arena: " << error.what() << "\n";
        return 1;
    }
}

} // namespace arena
