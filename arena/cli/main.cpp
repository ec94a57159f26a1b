#include <string_view>

#include "cli/commands.hpp"
#include "process/child.hpp"

int main(int argc, char** argv) {
    // The arena starts every bot through itself, to arm the parent-death signal
    // between fork and exec.
    if (argc > 1 && std::string_view(argv[1]) == arena::kLaunchArgument) {
        return arena::run_launcher(argc, argv);
    }
    return arena::run_cli(argc, argv);
}
