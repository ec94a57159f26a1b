// A confined bot gets its share of the machine and no more: its memory as a
// whole is limited, its processes run only in its own turns, and the
// kernel's less travelled calls are closed to it. Each attack is one game
// against a well-behaved bot.
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "match/game.hpp"
#include "match/layout.hpp"
#include "process/bot_cgroup.hpp"
#include "process/cpu_cores.hpp"
#include "process/sandbox_probe.hpp"
#include "process/sandbox_supervisor.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/files.hpp"
#include "tournament/runner.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

std::string why_unconfined() {
    const SandboxSupport& support = sandbox_support();
    return support.bwrap ? "" : "bots cannot be confined here: " + support.problem;
}

GameOptions confined_game(const std::string& name, int turns, const std::string& bot,
                          const std::string& other) {
    GameOptions options =
        strip_game({mock_bot(bot), mock_bot(other)}, turns, temporary_folder(name));
    options.settings.sandbox = SandboxMode::required;
    return options;
}

TEST(ArenaFairShare, ChildrenAndFilesInMemoryCountAgainstTheLimitOfTheBotAsAWhole) {
    if (const std::string why = why_unconfined(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (built_with_sanitizers()) {
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit";
    }
    // Six children of 200 MiB each, and 200 MiB in each of /tmp and /dev/shm:
    // each alone is within 256 MiB.
    GameOptions options = confined_game("memory", 4, "--hold-memory 6,200,200,200 idle", "walk");
    options.settings.bot_memory_mib = 256;
    const GameResult result = run_game(options);

    const PlayerResult& hog = result.players[0];
    EXPECT_EQ(hog.status, BotStatus::memory) << hog.reason;
    EXPECT_EQ(hog.left_turn, 1);
    std::smatch held;
    ASSERT_TRUE(std::regex_search(hog.reason, held,
                                  std::regex("held (\\d+) MiB, more than its "
                                             "limit of 256 MiB, at turn 1")))
        << hog.reason;
    // Past the limit by little: a millisecond of filling memory as fast as
    // the machine's cores allow.
    EXPECT_LT(std::stoi(held[1]), 256 + 64) << hog.reason;
    // The game ends as any in which one bot is left, with its files.
    EXPECT_TRUE(std::filesystem::exists(options.folder / "result.json"));
    EXPECT_EQ(result.players[1].status, BotStatus::ok) << result.players[1].reason;
    EXPECT_EQ(result.memory_by, "arena");
    EXPECT_TRUE(started_processes_end()) << testing::PrintToString(started_processes());
}

TEST(ArenaFairShare, MemoryIsMeasuredMoreOftenNearTheLimit) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const std::uint64_t rate = kFillBytesPerCoreSecond * 4;
    const struct {
        std::uint64_t used;
        std::int64_t interval_us;
    } cases[] = {
        {0, 20'000},          // far from it: the longest interval
        {2048 * kMiB, 1'000}, // at or past it: the shortest
        {4096 * kMiB, 1'000},
        {2008 * kMiB, 4'883}, // 40 MiB left, filled at 8 GiB/s
    };
    for (const auto& test : cases) {
        EXPECT_EQ(memory_check_interval_us(test.used, 2048 * kMiB, rate), test.interval_us)
            << test.used / kMiB << " MiB used";
    }
}

// "turn T: since go A ms, spinners stopped B ms" for every turn of the bot.
std::vector<std::pair<int, int>> spinner_gaps(const std::filesystem::path& bot_folder) {
    std::vector<std::pair<int, int>> gaps;
    const std::regex line("turn (\\d+): since go (\\d+) ms, spinners stopped (\\d+) ms");
    std::istringstream lines(support::read_file(bot_folder / "attempts.txt"));
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line) && std::stoi(match[1]) >= 2) {
            gaps.emplace_back(std::stoi(match[2]), std::stoi(match[3]));
        }
    }
    return gaps;
}

TEST(ArenaFairShare, ABotsProcessesRunOnlyInItsTurnAndTheirTimeIsRecorded) {
    if (const std::string why = why_unconfined(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The other bot takes 600 ms a turn, of which 20 million rounds of work
    // and the rest asleep: the spinners' bot waits that long between its
    // turns.
    const GameOptions options =
        confined_game("spinners", 5, "--spinners 2 idle", "--delay 600 --work 20 idle");
    const GameResult result = run_game(options);
    for (const PlayerResult& player : result.players) {
        ASSERT_EQ(player.status, BotStatus::ok) << player.reason;
    }
    const std::string attempts =
        support::read_file(work_folder(options.folder, 0) / "attempts.txt");
    const auto gaps = spinner_gaps(work_folder(options.folder, 0));
    ASSERT_EQ(gaps.size(), 4U) << attempts;
    // The spinners run from the bot's input until its "go" and a little on
    // either side, while the arena tells them to stop or go on: on a loaded
    // machine that can take a good part of the wait.
    for (const auto& [since_go, stopped] : gaps) {
        EXPECT_GE(since_go, 500);
        EXPECT_GE(stopped, since_go / 2) << "its spinners ran between its turns:\n" << attempts;
    }
    // Processor time, not the time on the clock: the worker's sleep is not
    // in it, its work is.
    const PlayerResult& worker = result.players[1];
    ASSERT_TRUE(worker.cpu_median_us && worker.median_us);
    EXPECT_GT(*worker.cpu_median_us, Micros(1'000));
    EXPECT_LT(*worker.cpu_median_us, *worker.median_us - Micros(150'000));
    ASSERT_EQ(worker.cpu_us.size(), 6U);
    for (std::size_t turn = 1; turn < worker.cpu_us.size(); ++turn) {
        EXPECT_TRUE(worker.cpu_us[turn]) << "no processor time at turn " << turn;
    }
    const std::string replay = support::read_file(options.folder / "replay.json");
    EXPECT_NE(replay.find("\"cpu_us\":[" + std::to_string(worker.cpu_us[0]->count()) + ","),
              std::string::npos);
}

// Plays a game of a mock bot with --ticker and expects it to have counted
// next to no ticks while it waited for the other bot's turns.
void expect_no_ticks_between_turns(const GameOptions& options) {
    const GameResult result = run_game(options);
    for (const PlayerResult& player : result.players) {
        ASSERT_EQ(player.status, BotStatus::ok) << player.reason;
    }
    const std::string attempts =
        support::read_file(work_folder(options.folder, 0) / "attempts.txt");
    const std::regex tick_line("ticker ([0-9]+) ([0-9]+) ([0-9]+)");
    // From turn 2 on, its wait since its last "go" spans the other bot's turn.
    int turns = 0;
    for (auto line = std::sregex_iterator(attempts.begin(), attempts.end(), tick_line);
         line != std::sregex_iterator(); ++line) {
        if (std::stoi((*line)[1]) < 2) {
            continue;
        }
        ++turns;
        const int since_go = std::stoi((*line)[2]);
        const int ticks = std::stoi((*line)[3]);
        EXPECT_GE(since_go, 500) << attempts;
        // A tick a millisecond while it runs: it ran a few around its turns.
        EXPECT_LE(ticks, since_go / 4) << "it ran between its turns:\n" << attempts;
    }
    EXPECT_EQ(turns, 4) << attempts;
}

// A bot alone, which the arena stops itself: one that computes past its
// "go" is stopped, and so is one that only seems to wait for its input:
// with a handler of a signal that a timer sends (a real-time one too), or
// reading a timer that it put in place of its input. Each could compute
// meanwhile.
TEST(ArenaFairShare, ALoneBotRunsNoCodeOfItsOwnBetweenItsTurns) {
    if (const std::string why = why_unconfined(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const std::string how : {"signal", "realtime", "input"}) {
        SCOPED_TRACE(how);
        expect_no_ticks_between_turns(
            confined_game("ticker-" + how, 5, "--ticker " + how + " idle", "--delay 600 idle"));
    }
}

TEST(ArenaFairShare, LinesPastWhatATurnCanUseAreCountedUnread) {
    // One ant each: a turn reads 1 + 64 lines and counts the rest.
    const GameOptions options =
        strip_game({mock_bot("junk 5000"), mock_bot("walk")}, 3, temporary_folder("junk"));
    const GameResult result = run_game(options);
    const PlayerResult& flooder = result.players[0];
    EXPECT_EQ(flooder.status, BotStatus::ok) << flooder.reason;
    EXPECT_EQ(flooder.ignored_orders, 3 * 5000);
    const std::string log = support::read_file(seat_folder(options.folder, 0) / "game.log");
    for (int turn = 1; turn <= 3; ++turn) {
        EXPECT_NE(log.find("turn " + std::to_string(turn) +
                           ": ignored 4935 more lines, past the 65 its ants can use, not read"),
                  std::string::npos)
            << log.substr(0, 2000);
    }
    // The replay keeps the first orders of a turn and counts the rest.
    int counted = 0;
    for (const IgnoredOrder& order : flooder.ignored) {
        counted += order.left_out > 0 ? order.left_out : 1;
    }
    EXPECT_EQ(counted, 3 * 5000);
}

TEST(ArenaFairShare, TheKernelsLessTravelledCallsFailWithEperm) {
    if (const std::string why = why_unconfined(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string denied = "Operation not permitted";
    std::map<std::string, std::string> expected = {
        {"seccomp", "2"},
        {"run:unshare -Ur true", "exit status 1"},
        {"run:unshare --net true", "exit status 1"},
        {"call:unshare-user", denied},
        {"call:unshare-mount", denied},
        {"call:clone-user", denied},
        {"call:clone-net", denied},
        {"call:keyctl", denied},
        {"call:add_key", denied},
        {"call:bpf", denied},
        {"call:perf_event_open", denied},
        {"call:userfaultfd", denied},
        {"call:io_uring_setup", denied},
        {"widen", denied},
        // What programs need still works: processes and threads.
        {"run:true", "exit status 0"},
        {"thread", "ok"},
    };
    if (!built_with_sanitizers()) {
        // A sanitizer build leaves it to its bots' leak checker.
        expected["call:ptrace"] = denied;
    }
    std::string tries;
    for (const auto& [attempt, outcome] : expected) {
        tries += "--try '" + attempt + "' ";
    }
    const GameOptions options = confined_game("kernel", 2, tries + "idle", "walk");
    const GameResult result = run_game(options);
    EXPECT_EQ(result.players[0].status, BotStatus::ok) << result.players[0].reason;
    const auto outcomes = attempts_of(work_folder(options.folder, 0));
    for (const auto& [attempt, outcome] : expected) {
        ASSERT_TRUE(outcomes.count(attempt)) << attempt << " was not tried";
        EXPECT_EQ(outcomes.at(attempt), outcome) << attempt;
    }
}

} // namespace
} // namespace arena::test

namespace arena::test {
namespace {

TEST(ArenaCores, ListsReadAsTypedAndRunsShareTheCoresOut) {
    const CoreList usable = usable_cores();
    ASSERT_FALSE(usable.empty());
    const int first = usable.front();
    EXPECT_EQ(read_core_list(std::to_string(first), "--bot-cpus"), CoreList{first});
    EXPECT_EQ(core_list_text({0, 1, 2, 3, 8, 10, 11}), "0-3,8,10-11");
    for (const std::string bad : {"", "x", "3-1", "1-", "-1", "0,,1", "99999"}) {
        EXPECT_EQ(error_kind_of([&] { read_core_list(bad, "--bot-cpus"); }), ErrorKind::usage)
            << bad;
    }
    EXPECT_EQ(split_cores({0, 1, 2, 3, 4}, 2, 2), (std::vector<CoreList>{{0, 1}, {2, 3}}));
    EXPECT_EQ(bot_core_sets({4, 5, 6, 7, 8}, 2), (std::vector<CoreList>{{4, 5}, {6, 7}}));

    // A run pins by default only when every bot of every game at once can
    // have a core of its own, and a list too short for that is refused.
    const int cores = static_cast<int>(usable.size());
    EXPECT_EQ(pinned_cores(std::nullopt, cores, 1), usable);
    EXPECT_TRUE(pinned_cores(std::nullopt, cores, 2).empty());
    EXPECT_TRUE(pinned_cores(std::string("none"), 1, 2).empty());
    EXPECT_EQ(error_kind_of([&] { pinned_cores(std::to_string(first), 1, 2); }), ErrorKind::usage);
}

TEST(ArenaFairShare, PinnedBotsKeepToCoresOfTheirOwn) {
    if (const std::string why = why_unconfined(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const CoreList usable = usable_cores();
    if (usable.size() < 4) {
        GTEST_SKIP() << "fewer than four cores";
    }
    GameOptions options =
        confined_game("pinned", 2, "--try cpus --try widen idle", "--try cpus --try widen idle");
    options.bot_cores = {usable.begin(), usable.begin() + 4};
    const GameResult result = run_game(options);
    for (int seat = 0; seat < 2; ++seat) {
        EXPECT_EQ(result.players[static_cast<std::size_t>(seat)].status, BotStatus::ok);
        const auto outcomes = attempts_of(work_folder(options.folder, seat));
        const auto own = static_cast<std::size_t>(2 * seat);
        EXPECT_EQ(outcomes.at("cpus"), core_list_text({usable[own], usable[own + 1]}));
        EXPECT_EQ(outcomes.at("widen"), "Operation not permitted");
    }
}

} // namespace
} // namespace arena::test

namespace arena::test {
namespace {

// A folder laid out as a cgroup v2 folder would be, without a kernel behind
// it: what the arena writes there can be read back, and nothing is enforced.
std::filesystem::path fake_cgroup_folder(const std::string& name) {
    const std::filesystem::path folder = temporary_folder(name);
    write_file_atomically(folder / "cgroup.controllers", "cpu memory pids\n");
    write_file_atomically(folder / "cgroup.subtree_control", "");
    return folder;
}

TEST(ArenaCgroups, ABotsCgroupHoldsItsLimitsAndTellsAKillForMemory) {
    const std::filesystem::path folder = fake_cgroup_folder("cgroup");
    prepare_cgroup_folder(folder);
    EXPECT_EQ(support::read_file(folder / "cgroup.subtree_control"), "+memory +pids");
    {
        const BotCgroup cgroup(folder, "bot", std::uint64_t{256} << 20, 32);
        const std::filesystem::path made = folder / "bot";
        EXPECT_EQ(support::read_file(made / "memory.max"), "268435456");
        EXPECT_EQ(support::read_file(made / "memory.swap.max"), "0");
        EXPECT_EQ(support::read_file(made / "memory.oom.group"), "1");
        EXPECT_EQ(support::read_file(made / "pids.max"), std::to_string(32 + kSandboxProcesses));
        EXPECT_FALSE(cgroup.killed_for_memory());
        write_file_atomically(made / "memory.events", "low 0\nhigh 0\nmax 4\noom 1\noom_kill 1\n");
        EXPECT_TRUE(cgroup.killed_for_memory());
    }
    const std::filesystem::path plain = temporary_folder("not-a-cgroup");
    EXPECT_EQ(error_kind_of([&] { prepare_cgroup_folder(plain); }), ErrorKind::system);
}

TEST(ArenaCgroups, EachConfinedBotJoinsACgroupOfItsOwn) {
    if (const std::string why = why_unconfined(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    GameOptions options = confined_game("in-cgroups", 2, "idle", "idle");
    options.cgroups = fake_cgroup_folder("cgroups");
    const GameResult result = run_game(options);
    // A sanitizer build sets no memory limit by default.
    EXPECT_EQ(result.memory_by, kDefaultBotMemoryMib > 0 ? "cgroup" : "none");
    for (int seat = 0; seat < 2; ++seat) {
        EXPECT_EQ(result.players[static_cast<std::size_t>(seat)].status, BotStatus::ok);
        const std::filesystem::path cgroup =
            *options.cgroups / ("arena-" + std::to_string(::getpid()) + "-" + std::to_string(seat));
        // The sandbox of the bot wrote its first process's id there.
        EXPECT_GT(std::atoi(support::read_file(cgroup / "cgroup.procs").c_str()), 0) << cgroup;
        EXPECT_EQ(support::read_file(cgroup / "cgroup.kill"), "1");
    }
}

} // namespace
} // namespace arena::test
