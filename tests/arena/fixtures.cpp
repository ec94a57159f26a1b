// The arena tests' shared fixtures; see fixtures.hpp.

#include "tests/arena/fixtures.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/child.hpp"
#include "tests/support/files.hpp"

namespace arena::test {

// Builds the text of a map file and has parse_map read it, so a test's map obeys the parser's
// rules. The column count comes from the first row alone, so there must be at least one row.
MapData map_of(const std::vector<std::string>& rows, int players) {
    std::string text = "rows " + std::to_string(rows.size()) + "\ncols " +
                       std::to_string(rows.front().size()) + "\nplayers " +
                       std::to_string(players) + "\n";
    for (const std::string& row : rows) {
        text += "m " + row + "\n";
    }
    return parse_map(text, "test.map");
}

Settings quiet_settings() {
    Settings settings;
    settings.food_rate = 0;
    settings.start_food_per_hill = 0;
    return settings;
}

// Gives each player 12 columns and puts its letter in the first of them: for two players the upper
// row is 24 wide with A at column 0 and B at column 12, and the lower row is all dots.
MapData strip_map(int players) {
    std::string row(static_cast<std::size_t>(players) * 12, '.');
    for (int p = 0; p < players; ++p) {
        row[static_cast<std::size_t>(p) * 12] = static_cast<char>('A' + p);
    }
    return map_of({row, std::string(row.size(), '.')}, players);
}

// 30 seconds to load and 2 seconds a turn leave room for a bot that is slow on a loaded machine.
Settings patient_settings(int turns) {
    Settings settings;
    settings.turns = turns;
    settings.loadtime_ms = 30000;
    settings.turntime_ms = 2000;
    return settings;
}

// The map is sized by the number of bots, so it has to be made before the list is moved into the
// options.
GameOptions strip_game(std::vector<BotEntry> bots, int turns, std::filesystem::path folder) {
    GameOptions options;
    options.map = strip_map(static_cast<int>(bots.size()));
    options.map_file = "strip";
    options.settings = patient_settings(turns);
    options.folder = std::move(folder);
    options.bots = std::move(bots);
    return options;
}

// Made at the first call and kept until the program ends, so every folder handed out below shares
// one root.
support::ScratchDirectory& tests_folder() {
    static support::ScratchDirectory folder("arena-test");
    return folder;
}

// Empties the folder first: asking twice for the same name within a test wipes what the first
// call's user wrote there. The test's name is part of the path but its suite's is not, so tests of
// the same name in two suites need different names here.
std::filesystem::path temporary_folder(const std::string& name) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path folder =
        tests_folder() / (std::string(info ? info->name() : "x") + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

BotEntry mock_bot(const std::string& arguments) {
    return resolve_bot(std::string(ARENA_TEST_MOCK_BOT) + " " + arguments,
                       std::filesystem::current_path());
}

// Finds the folder as a running process sees it when another file system is mounted over it. Such
// a process has the same path as its working directory but on a different device. The path
// returned goes through /proc and works only while that process lives; with no such process, the
// folder itself is returned.
std::filesystem::path live_work_folder(const std::filesystem::path& work) {
    struct stat host {};
    if (::stat(work.c_str(), &host) != 0) {
        return work;
    }
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::filesystem::path cwd = process.path() / "cwd";
        struct stat seen {};
        // A link that cannot be read gives an empty path, which never equals the folder, so
        // processes that have ended or belong to others are passed over.
        if (std::filesystem::read_symlink(cwd, error) == work && ::stat(cwd.c_str(), &seen) == 0 &&
            seen.st_dev != host.st_dev) {
            return cwd;
        }
    }
    return work;
}

// Stops at the first thing that is not a number, and a file that cannot be opened gives an empty
// list.
std::vector<pid_t> read_pids(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;) {
        pids.push_back(pid);
    }
    return pids;
}

std::map<std::string, std::string> attempts_of(const std::filesystem::path& folder) {
    std::map<std::string, std::string> outcomes;
    std::istringstream lines(support::read_file(folder / "attempts.txt"));
    for (std::string line; std::getline(lines, line);) {
        // Splits at the last ": " so that an attempt may hold colons itself: "call:bpf: Operation
        // not permitted" is filed under "call:bpf". Of an attempt made twice, the later outcome
        // stays.
        const std::size_t colon = line.rfind(": ");
        outcomes[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return outcomes;
}

// Goes by a mark in the environment, not by parentage, so a process that inherited the mark is
// found even after its parent has ended.
std::vector<pid_t> started_processes() {
    const char* mark = std::getenv(kProcessMark);
    return support::processes_with_environment(std::string(kProcessMark) + "=" +
                                               (mark != nullptr ? mark : ""));
}

// Looks every 20 ms for up to 10 seconds, since killed processes take a moment to vanish.
bool started_processes_end() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!started_processes().empty()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Move move_of(const World& world, int row, int col, Direction direction) {
    const int ant = world.ant_at(world.geometry().cell(row, col));
    // An EXPECT, because gtest's ASSERT cannot be used in a function that returns a value. Without
    // an ant the test is marked failed but still goes on with a negative ant number.
    EXPECT_GE(ant, 0) << "no ant on " << row << "," << col;
    return {ant, direction};
}

CommandResult run_command(const std::string& command, const std::filesystem::path& folder) {
    CommandResult result;
    // The folder stands in single quotes, so its path must not contain one. Only standard output
    // is captured unless the command redirects its errors.
    const std::string line = "cd '" + folder.string() + "' && " + command;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.output.append(buffer, count);
    }
    const int status = ::pclose(pipe);
    // Follows the shell's own convention for a death by signal: signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace arena::test
