// Bots that misbehave: each gets its status while the game goes on for the
// others, and no process of theirs is left behind.
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "match/game.hpp"
#include "match/layout.hpp"
#include "process/child.hpp"
#include "process/sandbox_probe.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/child.hpp"
#include "util/error.hpp"
#include "util/files.hpp"

namespace arena {

// How GoogleTest shows a line in a failure.
void PrintTo(const StderrLine& line, std::ostream* out) {
    *out << "[" << line.turn << ", \"" << line.text << "\"]";
}

} // namespace arena

namespace arena::test {
namespace {

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

TEST(ArenaProcesses, BadBotsLeaveWithTheirStatusAndTheGameGoesOn) {
    const struct {
        const char* mode;
        BotStatus status;
        int left_turn;
    } bots[] = {
        {"walk", BotStatus::ok, -1},           {"stall-at 2", BotStatus::timeout, 2},
        {"exit-at 3", BotStatus::exited, 3},   {"crash-at 3", BotStatus::crashed, 3},
        {"flood-at 2", BotStatus::flooded, 2}, {"deaf", BotStatus::timeout, 0},
        {"garbage", BotStatus::ok, -1},
    };
    const int players = static_cast<int>(std::size(bots));
    std::vector<BotEntry> entries;
    for (const auto& bot : bots) {
        // Every bot leaves a child behind, as a shell wrapper would.
        entries.push_back(mock_bot(std::string("--pidfile pids --child ") + bot.mode));
    }
    GameOptions options = strip_game(entries, 6, temporary_folder("game"));
    // The deaf bot waits out the load.
    options.settings.loadtime_ms = 4000;
    const GameResult result = run_game(options);

    EXPECT_EQ(result.turns, 6);
    for (int p = 0; p < players; ++p) {
        const PlayerResult& player = result.players[static_cast<std::size_t>(p)];
        const auto& expected = bots[p];
        EXPECT_EQ(player.status, expected.status) << expected.mode << ": " << player.reason;
        if (expected.left_turn >= 0) {
            EXPECT_EQ(player.left_turn, expected.left_turn) << expected.mode;
            EXPECT_FALSE(player.reason.empty()) << expected.mode;
        } else {
            EXPECT_FALSE(player.left_turn) << expected.mode;
        }
        const auto pids = read_pids(work_folder(options.folder, p) / "pids");
        EXPECT_EQ(pids.size(), 2u) << expected.mode << " did not start its child";
    }
    EXPECT_TRUE(started_processes_end()) << testing::PrintToString(started_processes());
    const PlayerResult& healthy = result.players[0];
    for (std::size_t t = 0; t < healthy.answer_us.size(); ++t) {
        EXPECT_TRUE(healthy.answer_us[t]) << "turn " << t;
    }
    const PlayerResult& garbage = result.players[6];
    EXPECT_EQ(garbage.ignored_orders, 4 * 6);
    const std::string log = read_file(options.folder / "bot-6" / "game.log");
    EXPECT_NE(log.find("turn 1: ignored \"o 1 2\": an order has 4 fields"), std::string::npos)
        << log;
    for (const char* file : {"transcript.txt", "stderr.txt", "game.log"}) {
        EXPECT_TRUE(std::filesystem::exists(options.folder / "bot-3" / file)) << file;
    }
    EXPECT_NE(read_file(options.folder / "bot-0" / "transcript.txt").find("> turn 6"),
              std::string::npos);
}

TEST(ArenaProcesses, ALoadTimeoutWithNothingWrittenAsksWhetherTheBotFlushed) {
    const std::string flush = "did the bot flush its output after `go`?";
    const struct {
        BotEntry bot;
        std::string reason;
    } bots[] = {
        {mock_bot("deaf"),
         "no \"go\" within 3000 ms at turn 0 and nothing on its output: " + flush},
        // Something came, so the bot flushed: it was slow or wrong.
        {resolve_bot("sh -c 'echo hello; exec sleep 60'", "/"),
         "no \"go\" within 3000 ms at turn 0"},
        {mock_bot("stall-at 1"), "no \"go\" within 1000 ms at turn 1"},
    };
    // One bot that plays on keeps the game going past the load.
    std::vector<BotEntry> entries = {mock_bot("idle")};
    for (const auto& bot : bots) {
        entries.push_back(bot.bot);
    }
    GameOptions options = strip_game(entries, 2, temporary_folder("flush"));
    options.settings.loadtime_ms = 3000;
    options.settings.turntime_ms = 1000;
    const GameResult result = run_game(options);
    for (std::size_t b = 0; b < std::size(bots); ++b) {
        EXPECT_EQ(result.players[b + 1].status, BotStatus::timeout) << b;
        EXPECT_EQ(result.players[b + 1].reason, bots[b].reason) << b;
    }
}

TEST(ArenaProcesses, StandardErrorIsKeptUpToOneMebibyte) {
    const GameOptions options = strip_game({mock_bot("--stderr 3000000 idle"), mock_bot("idle")}, 2,
                                           temporary_folder("stderr"));
    const GameResult result = run_game(options);
    EXPECT_EQ(result.players[0].status, BotStatus::ok);
    const auto size = std::filesystem::file_size(options.folder / "bot-0" / "stderr.txt");
    EXPECT_GE(size, std::uintmax_t{1} << 20);
    EXPECT_LT(size, (std::uintmax_t{1} << 20) + 200);
}

TEST(ArenaStderrLines, LinesAreSplitAsTheyCompleteWhateverThePieces) {
    const std::string limit(kLineLimit, 'x');
    // "\xC3\xA9" is one character of two bytes.
    const std::string split_character = std::string(kLineLimit - 1, 'x') + "\xC3\xA9y";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, int>> pieces;
        std::vector<StderrLine> lines;
    } cases[] = {
        {"pieces of one line",
         {{"ab", 1}, {"c\nd", 2}, {"e\n\n", 3}},
         {{2, "abc"}, {3, "de"}, {3, ""}}},
        {"an unterminated last line", {{"one\ntwo", 1}}, {{1, "one"}, {4, "two"}}},
        {"a line of the limit", {{limit + "\n", 1}}, {{1, limit}}},
        {"a longer line, in pieces",
         {{limit.substr(0, 100), 1}, {limit.substr(100) + "yz", 1}, {"z\nnext\n", 2}},
         {{2, limit + " [cut]"}, {2, "next"}}},
        {"a cut that would split a character",
         {{split_character + "\n", 1}},
         {{1, std::string(kLineLimit - 1, 'x') + " [cut]"}}},
    };
    for (const auto& test : cases) {
        StderrLines lines;
        for (const auto& [bytes, turn] : test.pieces) {
            lines.add(bytes, turn);
        }
        lines.end(4);
        EXPECT_EQ(lines.lines(), test.lines) << test.name;
    }
}

// Drives one link through the load, two turns and the end, as a game would.
// With ended_first the bot has ended after its end block before the exchange
// looks at it again, as a loaded machine may have it.
void play_link(BotLink& link, bool ended_first = false) {
    const Micros patience = std::chrono::seconds(10);
    link.begin_turn(0, "turn 0\nrows 2\ncols 24\nready\n", patience);
    exchange({&link});
    for (int turn = 1; turn <= 2; ++turn) {
        link.begin_turn(turn, "turn " + std::to_string(turn) + "\ngo\n", patience);
        exchange({&link});
    }
    link.send_end("end\nplayers 2\nscore 1 1\ngo\n");
    if (ended_first) {
        wait_until([&] { return link.finished(); }, std::chrono::seconds(10));
    }
    finish_bots({&link}, std::chrono::seconds(5));
    link.finish_logs();
}

TEST(ArenaStderrLines, EachLineCarriesTheTurnItCompletedIn) {
    // The last line comes after the end block, also from a bot seen to have
    // ended before that line was read.
    for (const bool ended_first : {false, true}) {
        const std::filesystem::path folder =
            temporary_folder(ended_first ? "turns-ended" : "turns");
        BotLink link(mock_bot("--stderr-turns idle").command, folder);
        play_link(link, ended_first);
        EXPECT_EQ(link.status(), BotStatus::ok) << link.reason();
        const std::vector<StderrLine> expected = {
            {0, "load"}, {1, "across turns"}, {1, "turn 1"}, {2, "turn 2"}, {2, "bye"}};
        EXPECT_EQ(link.stderr_lines(), expected) << "ended first: " << ended_first;
    }
}

TEST(ArenaStderrLines, LinesKeepOnlyWhatTheStandardErrorFileKeeps) {
    const std::filesystem::path folder = temporary_folder("cap");
    // 3000 lines of 999 digits.
    BotLink link(mock_bot("--stderr 3000000 idle").command, folder);
    play_link(link);
    const std::vector<StderrLine>& lines = link.stderr_lines();
    ASSERT_EQ(lines.size(), kStderrLimit / 1000 + 1);
    EXPECT_EQ(lines.front().text, std::string(999, '0'));
    EXPECT_EQ(lines.back().text, std::string(kStderrLimit % 1000, '0'));
    EXPECT_EQ(lines.back().turn, 0);
}

TEST(ArenaProcesses, AFailedWaitForTheBotsIsAnError) {
    BotLink link(mock_bot("idle").command, temporary_folder("poll"));
    link.begin_turn(0, "turn 0\nready\n", std::chrono::seconds(10));
    // poll refuses more descriptors than a process may open.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const rlimit one{1, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one), 0);
    EXPECT_THROW(exchange({&link}), Error);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(link.waiting());
}

TEST(ArenaProcesses, AProgramThatCannotStartCrashes) {
    // Resolving refuses a missing program; the game copes with one all the same.
    const BotEntry missing{.given = "/nonexistent/bot",
                           .name = "bot",
                           .command = {"/nonexistent/bot"},
                           .command_line = "/nonexistent/bot",
                           .program = "/nonexistent/bot",
                           .portable = "/nonexistent/bot"};
    const GameOptions options =
        strip_game({missing, mock_bot("idle")}, 3, temporary_folder("missing"));
    const GameResult result = run_game(options);
    EXPECT_EQ(result.players[0].status, BotStatus::crashed);
    EXPECT_EQ(result.players[0].left_turn, 0);
    EXPECT_NE(read_file(options.folder / "bot-0" / "stderr.txt").find("cannot start"),
              std::string::npos);
    // With one player left the game ends before the first turn.
    EXPECT_EQ(result.turns, 0);
}

TEST(ArenaProcesses, BotsThatCloseTheirOutputCostTheOthersNoTime) {
    // Each bot that closes its output and lives on used to hold the whole
    // arena for 200 ms while it waited to see the bot exit: 1.2 s for six.
    std::vector<BotEntry> bots(6, mock_bot("close-at 2"));
    bots.push_back(mock_bot("--delay 50 walk"));
    bots.push_back(mock_bot("--delay 50 walk"));
    const GameOptions options = strip_game(bots, 4, temporary_folder("closed"));
    const GameResult result = run_game(options);

    ASSERT_EQ(result.turns, 4);
    for (int p = 0; p < 6; ++p) {
        const PlayerResult& closer = result.players[static_cast<std::size_t>(p)];
        EXPECT_EQ(closer.status, BotStatus::exited) << closer.reason;
        EXPECT_EQ(closer.left_turn, 2);
        EXPECT_EQ(closer.reason, "closed its output at turn 2");
    }
    for (int p = 6; p < 8; ++p) {
        const PlayerResult& healthy = result.players[static_cast<std::size_t>(p)];
        EXPECT_EQ(healthy.status, BotStatus::ok) << healthy.reason;
        for (int t = 1; t <= 4; ++t) {
            const auto answer = healthy.answer_us[static_cast<std::size_t>(t)];
            ASSERT_TRUE(answer) << "turn " << t;
            EXPECT_LT(*answer, std::chrono::seconds(1)) << "turn " << t;
        }
    }
}

// Two players whose ants gather every food that appears, each on cells of its
// own: a game that runs to its turn limit with no one moving.
MapData gathering_map() {
    return map_of({"%.%%%%%.%%", ".A.%%%.B.%", "%.%%%%%.%%"}, 2);
}

std::string last_line(const std::string& text) {
    const std::size_t end = text.empty() || text.back() != '\n' ? text.size() : text.size() - 1;
    return text.substr(text.rfind('\n', end - 1) + 1, end - text.rfind('\n', end - 1) - 1);
}

TEST(ArenaProcesses, LogsOfAFloodStayUnderTheirLimitAndMemoryStaysFlat) {
    constexpr int kTurns = 500;
    // Memory is measured only without the sanitizers, whose own swamps it;
    // with them a smaller flood still passes the limits.
    constexpr int kJunkPerTurn = built_with_sanitizers() ? 300 : 1000;
    GameOptions options;
    options.map = gathering_map();
    options.map_file = "gathering";
    options.settings = patient_settings(kTurns);
    options.settings.log_limit_mib = 1;
    options.folder = temporary_folder("flood");
    options.bots = {mock_bot("junk " + std::to_string(kJunkPerTurn)), mock_bot("idle")};
    const GameResult result = run_game(options);

    ASSERT_EQ(result.turns, kTurns) << result.end_reason;
    EXPECT_EQ(result.players[0].status, BotStatus::ok);
    EXPECT_EQ(result.players[0].ignored_orders, kTurns * kJunkPerTurn);
    const std::string transcript = read_file(options.folder / "bot-0" / "transcript.txt");
    const std::string log = read_file(options.folder / "bot-0" / "game.log");
    for (const std::string* text : {&transcript, &log}) {
        EXPECT_LT(text->size(), (std::size_t{1} << 20) + 1024);
    }
    EXPECT_TRUE(last_line(transcript).starts_with("# arena: ")) << last_line(transcript);
    EXPECT_NE(last_line(transcript).find("left out past the limit of 1 MiB"), std::string::npos);
    // The log ends with its summary, after the line on what was left out.
    EXPECT_TRUE(last_line(log).starts_with("end at turn 500")) << last_line(log);
    EXPECT_NE(log.find("lines left out past the limit of 1 MiB"), std::string::npos);
    if (!built_with_sanitizers()) {
        // Kept whole, the log alone would take some 30 MB.
        EXPECT_LT(support::memory_of(::getpid()).peak_kib, 20 * 1024);
    }
}

// How the arena runs its bots in a test of its end: unconfined, where every
// process of a bot is in its group, or confined, where a daemon in a session
// of its own is left too.
struct Confining {
    const char* option;
    const char* bot_flags;
};
constexpr Confining kConfinings[] = {{"--no-sandbox", "--child"},
                                     {"--sandbox", "--child --daemon"}};

// Starts the arena executable on a game whose bots never answer after the
// load.
support::Child start_stalled_arena(const std::filesystem::path& folder, const Confining& how) {
    const std::filesystem::path map = folder / "strip.map";
    write_file_atomically(map, format_map(strip_map(2)));
    const std::string bot =
        std::string(ARENA_TEST_MOCK_BOT) + " --pidfile pids " + how.bot_flags + " stall-at 1";
    return support::Child({.argv = {ARENA_TEST_ARENA, "play", how.option, "--map", map.string(),
                                    "--out", (folder / "game").string(), "--turntime", "600000",
                                    "--bot-env", kProcessMark, bot, bot},
                           .output = support::Stream::discarded(),
                           .errors = support::Stream::discarded()});
}

bool wait_for_bots(const std::filesystem::path& folder) {
    return wait_until(
        [&] {
            return read_pids(live_work_folder(work_folder(folder / "game", 0)) / "pids").size() ==
                       2 &&
                   read_pids(live_work_folder(work_folder(folder / "game", 1)) / "pids").size() ==
                       2;
        },
        std::chrono::seconds(60));
}

// A tournament ends a game's arena with SIGTERM: a child that ignores it is
// killed after a while instead of holding the arena for ever.
TEST(ArenaProcesses, AGentleStopEndsAChildThatIgnoresIt) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", "trap '' TERM; echo ready; exec sleep 600"};
    options.stop_signal = SIGTERM;
    ChildProcess child = ChildProcess::spawn(options);
    const pid_t group = child.pid();
    char ready[6] = {};
    pollfd out{child.stdout_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&out, 1, 10000), 1);
    ASSERT_GT(::read(child.stdout_fd(), ready, sizeof ready), 0);
    std::future<void> ended = std::async(std::launch::async, [&] { child.kill_group(); });
    const bool in_time = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!in_time) {
        ::kill(-group, SIGKILL);
    }
    ended.wait();
    EXPECT_TRUE(in_time) << "kill_group waited for a child that ignores its stop signal";
    EXPECT_TRUE(child.finished());
    // Killed processes may take a moment to be reaped by whoever inherits them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::kill(-group, 0) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(::kill(-group, 0), 0) << "the group outlived kill_group";
}

bool can_confine() {
    return sandbox_support().bwrap.has_value();
}

TEST(ArenaProcesses, InterruptingTheArenaEndsEveryBotProcess) {
    for (const Confining& how : kConfinings) {
        if (how.option == std::string("--sandbox") && !can_confine()) {
            continue;
        }
        for (int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(how.option) + ", signal " + std::to_string(signal));
            const std::filesystem::path folder =
                temporary_folder(std::to_string(signal) + how.option);
            support::Child arena = start_stalled_arena(folder, how);
            ASSERT_TRUE(wait_for_bots(folder)) << "the bots did not start";
            arena.kill(signal);
            EXPECT_TRUE(arena.wait().signalled);
            EXPECT_TRUE(started_processes_end()) << testing::PrintToString(started_processes());
        }
    }
}

TEST(ArenaProcesses, KillingTheArenaEndsEveryBotProcessThroughTheParentDeathSignal) {
    for (const Confining& how : kConfinings) {
        if (how.option == std::string("--sandbox") && !can_confine()) {
            continue;
        }
        SCOPED_TRACE(how.option);
        const std::filesystem::path folder = temporary_folder(std::string("kill") + how.option);
        support::Child arena = start_stalled_arena(folder, how);
        ASSERT_TRUE(wait_for_bots(folder)) << "the bots did not start";
        arena.kill(SIGKILL);
        arena.wait();
        EXPECT_TRUE(started_processes_end()) << testing::PrintToString(started_processes());
    }
}

} // namespace
} // namespace arena::test
