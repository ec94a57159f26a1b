// The main of the arena's tests: bots they start go through the launcher, as
// in a real game, and the games they played are removed when all passed.

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "process/child.hpp"
#include "tests/arena/fixtures.hpp"

namespace {

// Removes the games the tests played when every test passed; after a failure
// they stay for a look.
class TemporaryFolders : public testing::Environment {
public:
    void TearDown() override {
        if (!testing::UnitTest::GetInstance()->Passed()) {
            arena::test::tests_folder().keep();
        }
    }
};

} // namespace

// Bots started by the tests go through this executable's launcher, as they go
// through the arena's in a real game.
int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == arena::kLaunchArgument) {
        return arena::run_launcher(argc, argv);
    }
    ::signal(SIGPIPE, SIG_IGN);
    // Every process the tests start carries this mark, so that one left
    // behind can be found.
    ::setenv(arena::test::kProcessMark, std::to_string(::getpid()).c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes ownership of the environment.
    testing::AddGlobalTestEnvironment(new TemporaryFolders);
    return RUN_ALL_TESTS();
}
