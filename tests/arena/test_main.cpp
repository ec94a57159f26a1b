#include <gtest/gtest.h>
#include <string_view>

#include "process/child.hpp"

// Bots started by the tests go through this executable's launcher, as they go
// through the arena's in a real game.
int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == arena::kLaunchArgument) {
        return arena::run_launcher(argc, argv);
    }
    ::signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
