// arena map: generating maps and checking map files.

#include "cli/commands.hpp"

#include <iostream>
#include <optional>

#include "cli/steps.hpp"
#include "map/generator.hpp"
#include "map/map.hpp"
#include "util/error.hpp"
#include "util/options.hpp"

namespace arena {

namespace {

// The smallest side of a generated map.
constexpr int kMinSide = 8;

// The help puts this text before the options of generate and kCheckUsage after them, so the
// options stand under the action they belong to.
const char* const kMapUsage =
    "usage: arena map generate --players N --rows R --cols C [--seed S] [--hills H]\n"
    "       arena map check FILE...\n"
    "\n"
    "generate writes a new map to standard output: one tile of land with random water\n"
    "and H hills per player, copied once per player so that every player sees the\n"
    "same surroundings; the same arguments give the same map.\n"
    "\n";

const char* const kCheckUsage =
    "\n"
    "check loads every file given and prints its size, players and hills, or what is\n"
    "wrong with it; the exit status is 2 when any file is broken.\n";

// Checks every file and reports each, so that one broken map does not hide
// the others.
int check_maps(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    OptionParser("arena map").words(files).parse(args);
    if (files.empty()) {
        throw Error::usage("arena map check needs one or more map files (see arena map --help)");
    }
    // Once a file has failed the status stays set: a good file after it does not reset it.
    int status = kExitDone;
    for (const std::string& file : files) {
        try {
            // Only a MapError is caught for each file; any other exception ends the whole check.
            const MapData map = load_map(file);
            std::cout << file << ": ok, " << map.rows << "x" << map.cols << ", " << map.players
                      << " players, " << map.hills.size() << " hills\n";
        } catch (const MapError& error) {
            // Flushes the lines about earlier files, so that the error appears after them when
            // both streams go to the same place.
            std::cout << std::flush;
            std::cerr << "arena: " << error.what() << "\n";
            status = exit_status(error.kind());
        }
    }
    return status;
}

// Players, rows and cols are optional so that generate can see which were left out; seed and hills
// fall back to the defaults of GeneratorOptions.
struct GenerateArgs {
    std::optional<int> players;
    std::optional<int> rows;
    std::optional<int> cols;
    GeneratorOptions options;
};

// Checks each number against its range only; that the first three are present is checked by
// generate. The largest seed, 4294967295, is the largest unsigned 32-bit number.
OptionParser generate_options(GenerateArgs& args) {
    OptionParser parser("arena map");
    parser.integer("players", "N", "2 to 10", args.players, kMinPlayers, kMaxPlayers)
        .integer("rows", "R", "8 to 1000", args.rows, kMinSide, kMaxMapSide)
        .integer("cols", "C", "8 to 1000", args.cols, kMinSide, kMaxMapSide)
        .integer("seed", "S", "0 to 4294967295", args.options.seed, 0, 4'294'967'295LL)
        .integer("hills", "H", "hills per player, 1 to 9", args.options.hills_per_player, 1, 9);
    return parser;
}

// Prints the map to standard output after a line starting with # that holds the full command, with
// the seed and hills actually used even when they were defaults, so the map can be made again from
// its own file.
int generate(const std::vector<std::string>& args) {
    GenerateArgs parsed;
    generate_options(parsed).parse(args);
    if (!parsed.players || !parsed.rows || !parsed.cols) {
        throw Error::usage("arena map generate needs --players, --rows and --cols");
    }
    GeneratorOptions options = parsed.options;
    options.players = *parsed.players;
    options.rows = *parsed.rows;
    options.cols = *parsed.cols;
    const MapData map = generate_map(options);
    std::cout << "# arena map generate --players " << options.players << " --rows " << options.rows
              << " --cols " << options.cols << " --seed " << options.seed << " --hills "
              << options.hills_per_player << "\n"
              << format_map(map);
    return kExitDone;
}

} // namespace

// Help is looked for before the action, so "arena map check --help" prints the usage and does not
// take --help for a file.
int map_command(const std::vector<std::string>& args) {
    if (asks_for_help(args)) {
        GenerateArgs defaults;
        std::cout << kMapUsage << generate_options(defaults).help() << kCheckUsage;
        return 0;
    }
    // The empty case is tested first, both here and in the message, because args[0] must not be
    // read when there are no arguments.
    if (args.empty() || (args[0] != "generate" && args[0] != "check")) {
        throw Error::usage(std::string(args.empty() ? "arena map needs generate or check"
                                                    : "unknown map action \"" + args[0] + "\"") +
                           " (see arena map --help)");
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    return args[0] == "check" ? check_maps(rest) : generate(rest);
}

} // namespace arena
