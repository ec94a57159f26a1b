// The arena on bad input: broken map files given on its command line, and
// bots that misbehave in the ways its own tests leave out.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tests/support/child.hpp"
#include "tests/support/files.hpp"
#include "tests/support/scratch_directory.hpp"

namespace robustness {
namespace {

using support::read_file;
using support::run;
using support::RunResult;
using support::ScratchDirectory;
using support::write_file;

const std::string arena = ARENA_PATH;

// Every file below a directory, as paths relative to it; the test runner's
// own files ("stdin.txt" and the like) are gone by the time this is called.
std::set<std::string> files_below(const std::filesystem::path& directory) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        files.insert(std::filesystem::relative(entry.path(), directory).string());
    }
    return files;
}

int line_count(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

struct BrokenMap {
    const char* name;
    std::string text;
    int line;           // the line the message names
    const char* reason; // found in the message after "file:line: "
};

const std::string header = "rows 2\ncols 3\nplayers 2\n";

std::vector<BrokenMap> broken_maps() {
    return {
        {"row too long", header + "m 0...\nm ..1\n", 4, "row has 4 cells, expected 3"},
        {"row too short", header + "m 0.1\nm ..\n", 5, "row has 2 cells, expected 3"},
        {"too many rows", header + "m 0.1\nm ...\nm ...\n", 6, "more than 2 map rows"},
        {"too few rows", header + "m 0.1\n", 4, "map has 1 rows, expected 2"},
        {"no rows at all", header, 3, "map has 0 rows, expected 2"},
        {"row before the header", "rows 2\ncols 3\nm 0.1\n", 3, "missing players"},
        {"header twice", "rows 2\ncols 3\nrows 2\n", 3, "rows given twice"},
        {"header after the rows", header + "m 0.1\nm ...\nplayers 2\n", 6, "after the map rows"},
        {"not a number", "rows two\n", 1, "rows needs a whole number"},
        {"number with a tail", "rows 3x\n", 1, "rows needs a whole number"},
        {"number too large for any integer", "cols 99999999999999999999\n", 1,
         "cols needs a whole number"},
        {"negative size", "rows -3\n", 1, "rows -3 is out of range"},
        {"size zero", "cols 0\n", 1, "cols 0 is out of range"},
        {"size above the largest map", "rows 1001\n", 1, "rows 1001 is out of range"},
        {"one player", "players 1\n", 1, "players 1 is out of range"},
        {"eleven players", "players 11\n", 1, "players 11 is out of range"},
        {"unknown line", header + "size 3\n", 4, "unknown line \"size 3\""},
        {"unknown cell", header + "m 0.1\nm .x.\n", 5, "unknown character 'x'"},
        {"hill of a player beyond the count", header + "m 0.2\nm ..1\n", 4, "player 2"},
        {"ant of a player beyond the count", header + "m 0.1\nm .c.\n", 5, "player 2"},
        {"ant on a hill beyond the count", header + "m 0.1\nm .C.\n", 5, "player 2"},
        {"player without a hill", header + "m 0.a\nm ...\n", 5, "player 1 has no hill"},
        {"empty file", "", 1, "missing rows, cols, players"},
        {"comments only", "# nothing\n\n# here\n", 3, "missing rows, cols, players"},
        {"10 MB row", header + "m " + std::string(10'000'000, '.') + "\nm ...\n", 4,
         "row has 10000000 cells, expected 3"},
        {"binary garbage", std::string("\x7f\x45\x4c\x46\x02\x01\x01\x00\xff\xfe", 10), 1,
         "unknown line"},
    };
}

struct ArenaRun {
    RunResult result;
    std::set<std::string> files; // what the arena left in its directory
};

ArenaRun run_arena(const ScratchDirectory& directory, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), arena);
    ArenaRun outcome;
    outcome.result = run(arguments, directory.path(), "", std::chrono::seconds(300));
    outcome.files = files_below(directory.path());
    return outcome;
}

// A refused map: exit status 2, one line "arena: file:line: reason" on standard
// error, and nothing written, for every command that reads maps.
TEST(ArenaOnBadMaps, EveryBrokenMapIsRefusedWithItsLineAndNothingIsWritten) {
    const ScratchDirectory good_maps("arena-good-map");
    const std::filesystem::path good = good_maps / "good.map";
    write_file(good, header + "m 0.1\nm ...\n");
    for (const BrokenMap& test : broken_maps()) {
        SCOPED_TRACE(test.name);
        const ScratchDirectory directory("arena-bad-map");
        const std::string map = (directory / "broken.map").string();
        write_file(map, test.text);
        const std::string expected =
            "arena: " + map + ":" + std::to_string(test.line) + ": " + std::string(test.reason);
        const std::vector<std::vector<std::string>> commands = {
            {"map", "check", map},
            {"play", "--map", map, "--out", "game", "random", "random"},
            {"play", "--map", map, "random", "random"},
            {"tournament", "--map", good.string(), "--map", map, "--out", "cup", "random",
             "random"},
        };
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0] + " " + command[1] + " " + command[2]);
            const ArenaRun outcome = run_arena(directory, command);
            EXPECT_EQ(outcome.result.exit.code, 2);
            EXPECT_EQ(line_count(outcome.result.err), 1) << outcome.result.err;
            EXPECT_TRUE(outcome.result.err.starts_with("arena: " + map + ":" +
                                                       std::to_string(test.line) + ": "))
                << outcome.result.err.substr(0, 300);
            EXPECT_NE(outcome.result.err.find(test.reason), std::string::npos)
                << "wanted: " << expected << "\ngot: " << outcome.result.err.substr(0, 300);
            EXPECT_EQ(outcome.files, std::set<std::string>{"broken.map"});
        }
    }
}

TEST(ArenaOnBadMaps, MissingMapFileIsRefusedWithItsName) {
    const ScratchDirectory directory("arena-bad-map");
    const std::string map = (directory / "absent.map").string();
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"map", "check", map},
          std::vector<std::string>{"play", "--map", map, "random", "random"}}) {
        const ArenaRun outcome = run_arena(directory, command);
        EXPECT_EQ(outcome.result.exit.code, 2);
        EXPECT_TRUE(outcome.result.err.starts_with("arena: " + map + ": ")) << outcome.result.err;
        EXPECT_TRUE(outcome.files.empty());
    }
}

// A message quotes the bytes of a map; a NUL byte must not cut it short and
// no control byte, an escape among them, may reach the terminal raw, while the
// message's own words (its "…") are shown as written.
TEST(ArenaOnBadMaps, MessagesShowUnprintableBytesReadably) {
    for (const char byte : {'\0', '\x1b', '\x07', '\xe2'}) {
        const std::string bytes(1, byte);
        for (const std::string& text :
             {header + "m 0" + bytes + "1\nm ...\n", "size" + bytes + " 3\n" + header}) {
            const ScratchDirectory directory("arena-bad-map");
            const std::string map = (directory / "broken.map").string();
            write_file(map, text);
            const ArenaRun outcome = run_arena(directory, {"map", "check", map});
            EXPECT_EQ(outcome.result.exit.code, 2);
            const std::string& message = outcome.result.err;
            EXPECT_NE(message.find("(expected "), std::string::npos) << "message cut: " << message;
            EXPECT_EQ(std::count_if(message.begin(), message.end(),
                                    [](unsigned char c) { return c < 0x20 && c != '\n'; }),
                      0)
                << "raw control byte in: " << message;
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(byte));
            EXPECT_NE(message.find(escaped), std::string::npos) << message;
            if (text.starts_with("size")) {
                EXPECT_NE(message.find("a map row \"m …\""), std::string::npos) << message;
            }
        }
    }
}

// A folder given as a map is refused as such, not read as an empty map.
TEST(ArenaOnBadMaps, DirectoryIsNotReadAsAnEmptyMap) {
    const ScratchDirectory directory("arena-bad-map");
    std::filesystem::create_directory(directory / "maps");
    const std::string map = (directory / "maps").string();
    const ArenaRun outcome = run_arena(directory, {"map", "check", map});
    EXPECT_EQ(outcome.result.exit.code, 2);
    EXPECT_TRUE(outcome.result.err.starts_with("arena: " + map + ": ")) << outcome.result.err;
    EXPECT_EQ(outcome.result.err.find("missing rows"), std::string::npos) << outcome.result.err;
}

// --- bots that misbehave ----------------------------------------------------

// Each bot is a shell script that answers like a bot until its moment comes.
// Every script and every child it starts writes its process id to "pids" in
// the bot's folder, so that the test can see that they started; a mark in
// their environment shows whether any is left behind (confined bots have
// process ids of their own, which mean nothing outside).
struct BadBot {
    const char* name;
    const char* at_ready; // shell commands run when the settings block ends
    const char* at_go;    // run when a turn block ends, with the turn in $turn
    const char* status;
    int left_turn;
};

const std::vector<BadBot> bad_bots = {
    {"one endless line", "echo go", "yes x | tr -d '\\n' & echo $! >> pids; wait", "flooded", 1},
    {"flood at the load", "yes 'o 0 0 n' & echo $! >> pids; wait", "", "flooded", 0},
    {"closes its output and lives on", "echo go", "exec 1>&-; sleep 600 & echo $! >> pids; wait",
     "exited", 1},
    {"exit status 3 at the load", "exit 3", "", "crashed", 0},
    {"kills itself with SIGKILL", "echo go",
     "if [ \"$turn\" = 2 ]; then kill -KILL $$; fi; echo go", "crashed", 2},
    {"ignores SIGTERM and stalls", "trap '' TERM INT HUP; echo go",
     "sleep 600 & echo $! >> pids; wait", "timeout", 1},
    {"go without its newline, then silence", "echo go",
     "printf go; sleep 600 & echo $! >> pids; wait", "timeout", 1},
};

std::string script_of(const BadBot& bot) {
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "echo $$ >> pids\n"
           << "turn=0\n"
           << "while IFS= read -r line; do\n"
           << "  case \"$line\" in\n"
           << "  'turn '*) turn=${line#turn } ;;\n"
           << "  ready) " << bot.at_ready << " ;;\n"
           << "  go) " << (*bot.at_go != '\0' ? bot.at_go : "echo go") << " ;;\n"
           << "  esac\n"
           << "done\n";
    return script.str();
}

// Players far apart on a strip, each with an ant on its hill.
std::string strip_map(int players) {
    std::string row;
    for (int p = 0; p < players; ++p) {
        row += static_cast<char>('A' + p) + std::string(11, '.');
    }
    return "rows 2\ncols " + std::to_string(row.size()) + "\nplayers " + std::to_string(players) +
           "\nm " + row + "\nm " + std::string(row.size(), '.') + "\n";
}

// The value of `"field":` in the n-th player object of the arena's JSON
// result, as text.
std::string player_field(const std::string& result, std::size_t player, const std::string& field) {
    std::size_t at = result.find("\"players\":[");
    for (std::size_t p = 0; p <= player && at != std::string::npos; ++p) {
        at = result.find("{\"seat\":", at + 1);
    }
    if (at == std::string::npos) {
        return "<no player " + std::to_string(player) + ">";
    }
    const std::size_t value = result.find("\"" + field + "\":", at) + field.size() + 3;
    return result.substr(value, result.find_first_of(",}", value) - value);
}

TEST(ArenaWithBadBots, EachLeavesWithItsStatusAndNoProcessStays) {
    const ScratchDirectory directory("arena-bad-bots");
    const std::string mark = "ARENA_BAD_BOTS_MARK=" + std::to_string(::getpid());
    ::setenv("ARENA_BAD_BOTS_MARK", mark.substr(mark.find('=') + 1).c_str(), 1);
    // The scripts must be readable by the user that confined bots run as.
    const std::filesystem::path scripts = directory / "bots";
    std::filesystem::create_directory(scripts);
    std::filesystem::permissions(
        scripts, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                     std::filesystem::perms::others_exec);
    const int players = static_cast<int>(bad_bots.size()) + 2;
    write_file(directory / "strip.map", strip_map(players));
    std::vector<std::string> command = {
        arena,   "play",       "--map",  "strip.map",  "--turns",
        "5",     "--loadtime", "30000",  "--turntime", "2000",
        "--out", "game",       "--json", "--bot-env",  "ARENA_BAD_BOTS_MARK",
        "--"};
    for (std::size_t i = 0; i < bad_bots.size(); ++i) {
        const std::filesystem::path script = scripts / ("bot" + std::to_string(i) + ".sh");
        write_file(script, script_of(bad_bots[i]));
        std::filesystem::permissions(script, std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
        command.push_back(script.string());
    }
    // Two well-behaved players keep the game going after the others leave.
    command.push_back("random");
    command.push_back("random");

    const RunResult result = run(command, directory.path(), "", std::chrono::seconds(300));
    // The game is played to the end; the status says that bots left it.
    ASSERT_EQ(result.exit.code, 3) << result.err;
    for (std::size_t i = 0; i < bad_bots.size(); ++i) {
        const BadBot& bot = bad_bots[i];
        SCOPED_TRACE(bot.name);
        EXPECT_EQ(player_field(result.out, i, "status"), "\"" + std::string(bot.status) + "\"")
            << player_field(result.out, i, "reason");
        EXPECT_EQ(player_field(result.out, i, "left_turn"), std::to_string(bot.left_turn));

        const std::string pids =
            read_file(directory / "game" / ("bot-" + std::to_string(i)) / "work" / "pids");
        std::istringstream list(pids);
        int count = 0;
        for (pid_t pid = 0; list >> pid;) {
            ++count;
        }
        EXPECT_GE(count, 1) << "the bot never started";
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!support::processes_with_environment(mark).empty() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(support::processes_with_environment(mark).empty())
        << "a process of a bot was left behind";
    for (std::size_t i = bad_bots.size(); i < bad_bots.size() + 2; ++i) {
        EXPECT_EQ(player_field(result.out, i, "status"), "\"ok\"");
    }
}

} // namespace
} // namespace robustness
