#include "cli/commands.hpp"

#include <iostream>

#include "cli/options.hpp"
#include "cli/steps.hpp"
#include "map/generator.hpp"
#include "map/map.hpp"

namespace arena {

namespace {

const char* const kMapUsage =
    "usage: arena map generate --players N --rows R --cols C [--seed S] [--hills H]\n"
    "       arena map check FILE...\n"
    "\n"
    "generate writes a new map to standard output: one tile of land with random water\n"
    "and H hills per player (default 1), copied once per player so that every player\n"
    "sees the same surroundings; the same arguments give the same map.\n"
    "  --players N        2 to 10\n"
    "  --rows R, --cols C 8 to 1000\n"
    "  --seed S           0 to 4294967295 (0)\n"
    "  --hills H          hills per player, 1 to 9 (1)\n"
    "\n"
    "check loads every file given and prints its size, players and hills, or what is\n"
    "wrong with it; the exit status is 2 when any file is broken.\n";

// Checks every file and reports each, so that one broken map does not hide
// the others.
int check_maps(ArgReader& reader) {
    if (reader.done()) {
        throw Error::usage("arena map check needs one or more map files (see arena map --help)");
    }
    int status = 0;
    while (!reader.done()) {
        const std::string file = reader.take_word();
        try {
            const MapData map = load_map(file);
            std::cout << file << ": ok, " << map.rows << "x" << map.cols << ", " << map.players
                      << " players, " << map.hills.size() << " hills\n";
        } catch (const MapError& error) {
            std::cout << std::flush;
            std::cerr << error.what() << "\n";
            status = 2;
        }
    }
    return status;
}

} // namespace

int map_command(std::vector<std::string> args) {
    if (asks_for_help(args)) {
        std::cout << kMapUsage;
        return 0;
    }
    if (args.empty() || (args[0] != "generate" && args[0] != "check")) {
        throw Error::usage(std::string(args.empty() ? "arena map needs generate or check"
                                                    : "unknown map action \"" + args[0] + "\"") +
                           " (see arena map --help)");
    }
    const std::string action = args[0];
    ArgReader reader(std::vector<std::string>(args.begin() + 1, args.end()));
    if (action == "check") {
        return check_maps(reader);
    }
    GeneratorOptions options;
    bool players = false;
    bool rows = false;
    bool cols = false;
    while (!reader.done()) {
        if (!reader.next_is_option()) {
            throw Error::usage("unexpected argument \"" + reader.take_word() + "\"");
        }
        const std::string option = reader.take_option();
        if (option == "players") {
            options.players =
                static_cast<int>(reader.take_integer(option, kMinPlayers, kMaxPlayers));
            players = true;
        } else if (option == "rows") {
            options.rows = static_cast<int>(reader.take_integer(option, 8, kMaxMapSide));
            rows = true;
        } else if (option == "cols") {
            options.cols = static_cast<int>(reader.take_integer(option, 8, kMaxMapSide));
            cols = true;
        } else if (option == "seed") {
            options.seed = static_cast<std::uint32_t>(reader.take_integer(option, 0, 4294967295LL));
        } else if (option == "hills") {
            options.hills_per_player = static_cast<int>(reader.take_integer(option, 1, 9));
        } else {
            throw Error::usage("unknown option --" + option + " (see arena map --help)");
        }
    }
    if (!players || !rows || !cols) {
        throw Error::usage("arena map generate needs --players, --rows and --cols");
    }
    const MapData map = generate_map(options);
    std::cout << "# arena map generate --players " << options.players << " --rows " << options.rows
              << " --cols " << options.cols << " --seed " << options.seed << " --hills "
              << options.hills_per_player << "\n"
              << format_map(map);
    return 0;
}

} // namespace arena
