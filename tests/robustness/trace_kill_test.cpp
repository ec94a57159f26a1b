// The bot killed with SIGKILL at random moments of a game: "log.txt" and
// "log_str.txt" must hold whole records of what came before the kill, that is
// a beginning of the files of the whole game that ends where a record ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <thread>

#include <unistd.h>

#include "tests/robustness/game_stream.hpp"
#include "tests/robustness/trace_records.hpp"
#include "tests/support/child.hpp"
#include "tests/support/files.hpp"
#include "tests/support/scratch_directory.hpp"

namespace robustness {
namespace {

using support::read_file;
using support::ScratchDirectory;

const std::string bot = VORLITH_BOT_PATH;

// The bot reading a whole game from a file, its output kept beside its
// trace files.
support::Child start_bot(const ScratchDirectory& directory, const std::filesystem::path& input) {
    return support::Child({.argv = {bot},
                           .directory = directory.path(),
                           .input = support::Stream::from_file(input),
                           .output = support::Stream::from_file(directory / "stdout.txt"),
                           .errors = support::Stream::from_file(directory / "stderr.txt")});
}

struct TraceFiles {
    std::string trace;
    std::string echo;
};

TraceFiles files_in(const ScratchDirectory& directory) {
    return {read_file(directory / "log.txt"), read_file(directory / "log_str.txt")};
}

struct WholeGame {
    TraceFiles files;
    std::set<std::size_t> trace_ends;
    std::chrono::microseconds duration;
};

WholeGame play_to_the_end(const std::filesystem::path& input) {
    const ScratchDirectory directory("vorlith-robustness");
    const auto start = std::chrono::steady_clock::now();
    support::Child process = start_bot(directory, input);
    const support::ExitInfo exit = process.wait();
    WholeGame game;
    game.duration = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_FALSE(exit.signalled);
    EXPECT_EQ(exit.code, 0);
    game.files = files_in(directory);
    const RecordSplit split = split_trace(game.files.trace);
    EXPECT_EQ(split.error, "");
    game.trace_ends = {split.ends.begin(), split.ends.end()};
    game.trace_ends.insert(0);
    return game;
}

// The bot writes every record with one write call, but Linux lets a fatal
// signal stop a write between two pages of the file: a record (or an echoed
// line) that crosses a page boundary can be cut there, and nothing a program
// does can prevent it.
// A cut anywhere else means a record left the bot in more than one write.
bool cut_by_the_kernel(std::size_t size) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size % page == 0;
}

// Kills the bot `runs` times, each time after a random part of the whole
// game's duration, and checks what the files hold. Returns how many runs
// were cut before the end of the game.
int kill_and_check(const std::string& stream, std::uint32_t seed, int runs) {
    const ScratchDirectory inputs("vorlith-robustness");
    const std::filesystem::path input = inputs / "game.txt";
    support::write_file(input, stream);
    const WholeGame game = play_to_the_end(input);
    if (game.trace_ends.size() < 100) {
        ADD_FAILURE() << "the game writes too little to be cut";
        return 0;
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> moment(0, game.duration.count() * 9 / 10);
    int cut = 0;
    for (int run = 0; run < runs; ++run) {
        const std::chrono::microseconds delay(moment(random));
        SCOPED_TRACE("run " + std::to_string(run) + ", killed after " +
                     std::to_string(delay.count()) + " us of " +
                     std::to_string(game.duration.count()));
        const ScratchDirectory directory("vorlith-robustness");
        {
            support::Child process = start_bot(directory, input);
            std::this_thread::sleep_for(delay);
            process.kill(SIGKILL);
            process.wait();
        }
        const TraceFiles files = files_in(directory);
        cut += files.echo.size() < game.files.echo.size() ? 1 : 0;

        EXPECT_TRUE(game.files.trace.starts_with(files.trace))
            << "log.txt is not a beginning of the whole game's log.txt";
        EXPECT_TRUE(game.trace_ends.contains(files.trace.size()) ||
                    cut_by_the_kernel(files.trace.size()))
            << "log.txt ends inside a record, at offset " << files.trace.size() << ": \""
            << files.trace.substr(files.trace.size() -
                                  std::min<std::size_t>(files.trace.size(), 60))
            << "\"";
        EXPECT_TRUE(game.files.echo.starts_with(files.echo))
            << "log_str.txt is not a beginning of the whole game's log_str.txt";
        EXPECT_TRUE(files.echo.empty() || files.echo.ends_with('\n') ||
                    cut_by_the_kernel(files.echo.size()))
            << "log_str.txt ends inside a line, at offset " << files.echo.size();
    }
    return cut;
}

struct KillCase {
    const char* name;
    GameShape shape;
    std::uint32_t seed; // of the moments of the kills
    int runs;
};

void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.name;
}

class BotKilled : public testing::TestWithParam<KillCase> {};

TEST_P(BotKilled, TraceFilesHoldWholeRecords) {
    const KillCase& c = GetParam();
    const int cut = kill_and_check(game_stream(c.shape), c.seed, c.runs);
    EXPECT_GT(cut, 0) << "no run was killed before the end of the game";
}

// On a 200 x 200 map a dump is about 40 KB, ten pages. A dump larger than any
// stream buffer (about 90 KB on a 300 x 300 map) still leaves in one write,
// so a kill cuts it, if at all, only where the kernel splits a write between
// pages.
INSTANTIATE_TEST_SUITE_P(
    Maps, BotKilled,
    testing::Values(KillCase{"Small", {.rows = 24, .cols = 24, .turns = 150, .seed = 3}, 11, 12},
                    KillCase{"Large",
                             {.rows = 200, .cols = 200, .turns = 60, .own_ants = 30, .seed = 4},
                             12,
                             20},
                    KillCase{"DumpOutgrowsAnyBuffer",
                             {.rows = 300, .cols = 300, .turns = 60, .own_ants = 30, .seed = 4},
                             12,
                             100}),
    [](const testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace robustness
