// The arena's main: the launcher the arena starts bots through, or the
// command line.

#include <filesystem>
#include <string_view>

#include "cli/commands.hpp"
#include "match/bots.hpp"
#include "process/child.hpp"

int main(int argc, char** argv) {
    // The arena starts every bot through itself, to arm the parent-death signal
    // between fork and exec.
    if (argc > 1 && std::string_view(argv[1]) == arena::kLaunchArgument) {
        return arena::run_launcher(argc, argv);
    }
    // Bots start through the launcher beside the arena when it is there,
    // which starts faster than the arena itself.
    const std::filesystem::path launcher = arena::arena_directory() / "arena-launch";
    std::error_code missing;
    if (std::filesystem::is_regular_file(launcher, missing)) {
        arena::set_launcher(launcher);
    }
    return arena::run_cli(argc, argv);
}
