// Sandboxes kept for a tournament's games: a bot plays its games in the
// same sandbox, yet finds nothing of the game before, and what it leaves in
// its folder is still copied out at the end of each.
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>

#include "match/layout.hpp"
#include "process/sandbox_probe.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/files.hpp"

namespace arena::test {
namespace {

const std::string kArena = std::string("'") + ARENA_TEST_ARENA + "'";
const std::string kMap = std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p2-24x24.map";

// A bot that looks for what an earlier game's bot could have left where it
// sees, notes what it finds and its sandbox's process namespace in its
// folder, then leaves all of it for the next game: files in its folder,
// /tmp and /dev/shm, a System V segment and a process that would run on. It
// also notes whether its system call filter holds and whether its /dev
// serves and takes no file of its own, as in a sandbox of its own.
constexpr const char* kLeaver = R"sh(#!/bin/sh
found=""
for file in ./left /tmp/left /dev/shm/left; do
    [ -e "$file" ] && found="$found $file"
done
[ "$(wc -l < /proc/sysvipc/shm)" -gt 1 ] && found="$found segment"
for process in /proc/[0-9]*; do
    grep -q "^sleep.4242" "$process/cmdline" 2>/dev/null && found="$found process"
done
echo "$found" > found
readlink /proc/self/ns/pid > namespace
grep -c "^Seccomp:.2" /proc/self/status > filtered
unshare -U true 2> /dev/null || echo refused >> filtered
if echo null > /dev/null && [ "$(head -c 3 /dev/zero | tr '\0' z)" = zzz ] &&
    [ -c /dev/urandom ] && [ -c /dev/pts/ptmx ] && ! touch /dev/left 2> /dev/null; then
    echo serves > devices
fi
echo left > left
echo left > /tmp/left
echo left > /dev/shm/left
ipcmk -M 4096 > /dev/null
sleep 4242 &
while read -r line; do
    case "$line" in go*|ready*) echo go ;; esac
done
)sh";

TEST(ArenaKeptSandboxes, ABotFindsNothingOfTheGameBeforeInItsKeptSandbox) {
    if (!sandbox_support().bwrap) {
        GTEST_SKIP() << "bots cannot be confined here: " << sandbox_support().problem;
    }
    const std::filesystem::path folder = temporary_folder("kept");
    const std::filesystem::path bot = folder / "leaver.sh";
    support::write_file(bot, kLeaver);
    std::filesystem::permissions(
        bot, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                 std::filesystem::perms::others_exec);
    const CommandResult tournament =
        run_command(kArena + " tournament --games 4 --jobs 1 --out t --map " + kMap +
                        " --turns 5 --loadtime 30000 --turntime 5000 " + shell_quote(bot.string()) +
                        " " + shell_quote(std::string(ARENA_TEST_MOCK_BOT) + " idle") + " 2>&1",
                    folder);
    ASSERT_EQ(tournament.status, 0) << tournament.output;

    std::set<std::string> namespaces;
    for (int game = 1; game <= 4; ++game) {
        const std::filesystem::path played = folder / "t" / ("game-00" + std::to_string(game));
        const std::filesystem::path work = std::filesystem::exists(work_folder(played, 0) / "found")
                                               ? work_folder(played, 0)
                                               : work_folder(played, 1);
        EXPECT_EQ(support::read_file(work / "found"), "\n") << work;
        EXPECT_EQ(support::read_file(work / "left"), "left\n") << work;
        EXPECT_EQ(support::read_file(work / "filtered"), "1\nrefused\n") << work;
        EXPECT_EQ(support::read_file(work / "devices"), "serves\n") << work;
        namespaces.insert(support::read_file(work / "namespace"));
    }
    if (::geteuid() == 0) {
        // Run as root, the tournament keeps sandboxes: one served every game.
        EXPECT_EQ(namespaces.size(), 1U);
    }
    EXPECT_TRUE(started_processes_end());
}

} // namespace
} // namespace arena::test
