// A long game: 1,000 turns on the largest shipped map, the bot against the
// sample opponents through the arena. Under valgrind's memcheck the bot must
// neither leak nor touch memory it does not own; played again without
// valgrind, its peak resident memory must stay flat from turn 100 to the end.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child.hpp"
#include "tests/support/files.hpp"
#include "tests/support/scratch_directory.hpp"

namespace robustness {
namespace {

using support::read_file;
using support::run;
using support::RunResult;
using support::ScratchDirectory;

const std::string arena = ARENA_PATH;
const std::string bot = VORLITH_BOT_PATH;
const std::string map = std::string(MAPS_DIR) + "/p8-200x200.map";
constexpr int game_turns = 1000;

// Seed 3 is a game in which the bot still has ants at the last turn, with
// gatherers among the opponents (the raider wipes the bot out early).
std::vector<std::string> game_command(const std::filesystem::path& folder,
                                      const std::string& bot_command) {
    return {arena,
            "play",
            "--map",
            map,
            "--turns",
            std::to_string(game_turns),
            "--seed",
            "3",
            "--no-timeout",
            "--out",
            folder.string(),
            "--json",
            "--",
            bot_command,
            "random",
            "gatherer",
            "random",
            "random",
            "gatherer",
            "random",
            "random"};
}

std::optional<std::string> find_program(const std::string& name) {
    std::istringstream path(std::getenv("PATH") == nullptr ? "" : std::getenv("PATH"));
    for (std::string dir; std::getline(path, dir, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

// The arena's one-line JSON result, checked for the whole game having been
// played with the bot (player 0) still in it.
void expect_full_game(const std::string& result) {
    EXPECT_NE(result.find("\"turns\":" + std::to_string(game_turns) + ","), std::string::npos)
        << result;
    const std::size_t players = result.find("\"players\":[{");
    ASSERT_NE(players, std::string::npos) << result;
    EXPECT_EQ(result.compare(result.find("\"status\":", players), 14, "\"status\":\"ok\","), 0)
        << result;
}

RunResult play(const std::filesystem::path& folder, const std::string& bot_command) {
    std::filesystem::create_directories(folder);
    return run(game_command(folder / "game", bot_command), folder, "", std::chrono::seconds(1500));
}

std::vector<std::string> memcheck_command(const std::string& valgrind,
                                          const std::filesystem::path& log) {
    return {valgrind,
            "--error-exitcode=99",
            "--leak-check=full",
            "--show-leak-kinds=definite,indirect,possible",
            "--errors-for-leak-kinds=definite,indirect,possible",
            "--log-file=" + log.string(),
            bot};
}

TEST(LongGame, BotUnderMemcheckHasNoLeakAndNoInvalidAccess) {
    const std::optional<std::string> valgrind = find_program("valgrind");
    if (!valgrind) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    const ScratchDirectory directory("vorlith-memcheck");
    // The bot's working folder is the one place where a bot may write.
    std::filesystem::path log = directory / "game" / "bot-0" / "work" / "memcheck.log";
    std::string command;
    for (const std::string& word : memcheck_command(*valgrind, log)) {
        command += (command.empty() ? "" : " ") + word;
    }
    const RunResult result = play(directory.path(), command);
    ASSERT_EQ(result.exit.code, 0) << result.err;
    expect_full_game(result.out);

    std::string report = read_file(log);
    if (report.find("ERROR SUMMARY: ") == std::string::npos) {
        // The arena gives a bot one second to exit after the end of the
        // game; on a loaded machine valgrind may need longer. The same game
        // is then replayed to the bot under valgrind from its input echo.
        std::cout << "valgrind was ended before its summary; replaying the game's input\n";
        log = directory / "memcheck-replay.log";
        const ScratchDirectory replay("vorlith-memcheck-replay");
        const RunResult again =
            run(memcheck_command(*valgrind, log), replay.path(),
                read_file(directory / "game" / "bot-0" / "work" / "log_str.txt"),
                std::chrono::seconds(1500));
        EXPECT_EQ(again.exit.code, 0) << again.err;
        report = read_file(log);
    }
    const std::size_t summary = report.find("HEAP SUMMARY");
    std::cout << (summary == std::string::npos ? report : report.substr(summary)) << std::flush;
    ASSERT_NE(report.find("ERROR SUMMARY: "), std::string::npos)
        << "valgrind ended before its summary:\n"
        << report;
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
    EXPECT_NE(report.find("All heap blocks were freed -- no leaks are possible"), std::string::npos)
        << report;
}

// --- peak resident memory ----------------------------------------------------

// The blocks of an input, each through its "ready" or "go" line.
std::vector<std::string> blocks_of(const std::string& input) {
    std::vector<std::string> blocks;
    std::string block;
    std::istringstream lines(input);
    for (std::string line; std::getline(lines, line);) {
        block += line + "\n";
        if (line == "go" || line == "ready") {
            blocks.push_back(std::move(block));
            block.clear();
        }
    }
    return blocks;
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        ASSERT_GT(written, 0) << "the bot stopped reading";
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads the bot's answer to one block, through its "go" line.
void read_answer(int fd, std::string& pending) {
    for (;;) {
        const std::size_t go = pending.starts_with("go\n") ? 0 : pending.find("\ngo\n");
        if (go != std::string::npos) {
            pending.erase(0, go == 0 ? 3 : go + 4);
            return;
        }
        pollfd ready{fd, POLLIN, 0};
        ASSERT_GT(::poll(&ready, 1, 120'000), 0) << "no answer from the bot";
        char buffer[65536];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        ASSERT_GT(count, 0) << "the bot ended early";
        pending.append(buffer, static_cast<std::size_t>(count));
    }
}

TEST(LongGame, PeakResidentMemoryStaysFlat) {
    const ScratchDirectory directory("vorlith-memory");
    const RunResult result = play(directory.path(), "vorlith");
    ASSERT_EQ(result.exit.code, 0) << result.err;
    expect_full_game(result.out);
    // What the arena sent the bot, as the bot's own echo of its input shows.
    const std::vector<std::string> blocks =
        blocks_of(read_file(directory / "game" / "bot-0" / "work" / "log_str.txt"));
    ASSERT_GE(blocks.size(), static_cast<std::size_t>(game_turns) + 1);

    const ScratchDirectory bot_directory("vorlith-memory-bot");
    support::Child process({.argv = {bot},
                            .directory = bot_directory.path(),
                            .input = support::Stream::piped(),
                            .output = support::Stream::piped(),
                            .errors = support::Stream::from_file(bot_directory / "stderr.txt")});
    std::string pending;
    support::MemoryFigures at_turn_100;
    support::MemoryFigures at_turn_1000;
    for (std::size_t turn = 0; turn <= static_cast<std::size_t>(game_turns); ++turn) {
        write_all(process.input_fd(), blocks[turn]);
        read_answer(process.output_fd(), pending);
        if (HasFatalFailure()) {
            return;
        }
        if (turn == 100) {
            at_turn_100 = support::memory_of(process.pid());
        }
    }
    at_turn_1000 = support::memory_of(process.pid());
    process.close_input();
    EXPECT_EQ(process.wait().code, 0);

    std::cout << "peak resident memory: " << at_turn_100.peak_kib << " kB at turn 100, "
              << at_turn_1000.peak_kib << " kB at turn 1000 (resident now "
              << at_turn_100.resident_kib << " kB and " << at_turn_1000.resident_kib << " kB)\n";
    RecordProperty("peak_kb_turn_100", std::to_string(at_turn_100.peak_kib));
    RecordProperty("peak_kb_turn_1000", std::to_string(at_turn_1000.peak_kib));
    ASSERT_GT(at_turn_100.peak_kib, 0);
    // Flat: what the later 900 turns add to the peak is small next to what
    // the first 100 needed; a structure that grows every turn would not fit.
    EXPECT_LE(at_turn_1000.peak_kib, at_turn_100.peak_kib + at_turn_100.peak_kib / 10 + 256);
}

} // namespace
} // namespace robustness
