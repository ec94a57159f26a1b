// Sandboxes kept for a tournament's games: a bot plays its games in the
// same sandbox, yet finds nothing of the game before, and what it leaves in
// its folder is still copied out at the end of each; the first games'
// sandboxes are made as the run starts, a few at a time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The words of a process's command line; none once it is gone.
std::vector<std::string> words_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    for (std::string word; std::getline(file, word, '\0');) {
        words.push_back(word);
    }
    return words;
}

pid_t parent_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(file), {});
    const std::size_t name_end = stat.rfind(')');
    pid_t parent = -1;
    if (name_end != std::string::npos && name_end + 4 < stat.size()) {
        parent = static_cast<pid_t>(std::stol(stat.substr(name_end + 4)));
    }
    return parent;
}

bool is_step(const std::vector<std::string>& words, const std::string& step) {
    return words.size() >= 3 && words[1] == "__launch" && words[2] == step;
}

// The keeper's sandboxes at one moment: every one it started, and those
// whose first process (the resident step) is not there yet.
struct KeptCount {
    std::size_t sandboxes = 0;
    std::size_t starting = 0;
};

KeptCount count_kept(pid_t keeper) {
    std::vector<std::pair<pid_t, pid_t>> parents;
    std::vector<pid_t> residents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(name));
        parents.emplace_back(pid, parent_of(pid));
        if (is_step(words_of(pid), "resident")) {
            residents.push_back(pid);
        }
    }
    const auto parent = [&](pid_t pid) {
        const auto found = std::find_if(parents.begin(), parents.end(),
                                        [&](const auto& one) { return one.first == pid; });
        return found == parents.end() ? pid_t{-1} : found->second;
    };
    KeptCount count;
    for (const auto& [child, its_parent] : parents) {
        if (its_parent != keeper) {
            continue;
        }
        const pid_t pid = child;
        ++count.sandboxes;
        const bool started = std::any_of(residents.begin(), residents.end(), [&](pid_t resident) {
            for (pid_t up = parent(resident); up > 1; up = parent(up)) {
                if (up == pid) {
                    return true;
                }
            }
            return false;
        });
        count.starting += started ? 0 : 1;
    }
    return count;
}

TEST(ArenaKeptSandboxes, TheFirstGamesHaveSandboxesMadeForThemAFewAtATime) {
    if (!sandbox_support().bwrap || ::geteuid() != 0) {
        GTEST_SKIP() << "sandboxes are kept only where bots are confined by root";
    }
    const std::filesystem::path folder = temporary_folder("first");
    const std::string slow_bot =
        shell_quote(std::string(ARENA_TEST_MOCK_BOT) + " --delay 1000 idle");
    // Sixteen bots at once, in eight games, each answering after a second.
    std::atomic<bool> over = false;
    CommandResult tournament;
    std::thread run([&] {
        tournament = run_command(kArena + " tournament --games 8 --jobs 8 --out t --map " + kMap +
                                     " --turns 2 --loadtime 30000 --turntime 30000 " + slow_bot +
                                     " " + slow_bot + " 2>&1",
                                 folder);
        over = true;
    });
    KeptCount most;
    while (!over) {
        const std::vector<pid_t> started = started_processes();
        const auto keeper = std::find_if(started.begin(), started.end(),
                                         [](pid_t pid) { return is_step(words_of(pid), "keep"); });
        if (keeper != started.end()) {
            const KeptCount now = count_kept(*keeper);
            most.sandboxes = std::max(most.sandboxes, now.sandboxes);
            most.starting = std::max(most.starting, now.starting);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.join();
    ASSERT_EQ(tournament.status, 0) << tournament.output;
    EXPECT_EQ(tournament.output.find("a bot left"), std::string::npos) << tournament.output;
    // One for each bot of the games that start at once, made for them as the
    // run starts and used by them: none made in vain.
    EXPECT_EQ(most.sandboxes, 16U);
    EXPECT_LE(most.starting, 8U);
    EXPECT_TRUE(started_processes_end());
}

} // namespace
} // namespace arena::test
