#include "cli/commands.hpp"

#include <iostream>

#include "cli/options.hpp"
#include "map/generator.hpp"
#include "map/map.hpp"

namespace arena {

int map_command(std::vector<std::string> args) {
    if (args.empty() || (args[0] != "generate" && args[0] != "check")) {
        throw UsageError("usage: arena map generate --players N --rows R --cols C [--seed S] "
                         "[--hills H] | arena map check FILE...");
    }
    const std::string action = args[0];
    ArgReader reader(std::vector<std::string>(args.begin() + 1, args.end()));
    if (action == "check") {
        if (reader.done()) {
            throw UsageError("arena map check needs one or more map files");
        }
        while (!reader.done()) {
            const std::string file = reader.take_word();
            const MapData map = load_map(file);
            std::cout << file << ": ok, " << map.rows << "x" << map.cols << ", " << map.players
                      << " players, " << map.hills.size() << " hills\n";
        }
        return 0;
    }
    GeneratorOptions options;
    bool players = false;
    bool rows = false;
    bool cols = false;
    while (!reader.done()) {
        if (!reader.next_is_option()) {
            throw UsageError("unexpected argument \"" + reader.take_word() + "\"");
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
            throw UsageError("unknown option --" + option);
        }
    }
    if (!players || !rows || !cols) {
        throw UsageError("arena map generate needs --players, --rows and --cols");
    }
    MapData map;
    try {
        map = generate_map(options);
    } catch (const std::invalid_argument& error) {
        throw UsageError(error.what());
    }
    std::cout << "# arena map generate --players " << options.players << " --rows " << options.rows
              << " --cols " << options.cols << " --seed " << options.seed << " --hills "
              << options.hills_per_player << "\n"
              << format_map(map);
    return 0;
}

} // namespace arena
