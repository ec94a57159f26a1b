// The command line: bad input is refused with a clear message and status 2.
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "process/program.hpp"
#include "result/result_json.hpp"
#include "tests/arena/fixtures.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

// The cases run one after another in the same folder and rely on it staying as prepared, so a
// command that wrote something could disturb those after it.
TEST(ArenaCommandLine, RefusesBadInputWithAMessageAndStatus) {
    const std::filesystem::path folder = temporary_folder("cli");
    write_file_atomically(folder / "bad.map", "rows 2\ncols 3\nplayers 2\nm 0.1\nm ..\n");
    // Folders the arena keeps that hold something else are refused like a bad
    // command line, before anything is written.
    std::filesystem::create_directories(folder / "taken");
    write_file_atomically(folder / "taken" / "result.json", "{}");
    std::filesystem::create_directories(folder / "damaged");
    // Valid JSON with a version but no kind, so that the refusal names the missing field instead
    // of a syntax error.
    write_file_atomically(folder / "damaged" / "plan.json", "{\"version\": 1}");
    std::filesystem::create_directories(folder / "mybot");
    // The bot.sh lies one folder down: 'sh bot.sh' must be refused, and 'sh mybot/bott.sh' must be
    // corrected to it. The folder's name also comes close to ./mybot.py, which must still be
    // refused.
    write_file_atomically(folder / "mybot" / "bot.sh", "echo go\n");
    const std::string arena = std::string("'") + ARENA_TEST_ARENA + "'";
    const std::string four = std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p4-40x40.map";
    const struct {
        std::string arguments;
        // 2 is for input refused as given; the three cases with 1 are user ids that are not held,
        // a view with no replay to show and a collection from a folder that does not exist.
        int status;
        const char* message;
    } cases[] = {
        {"play --map bad.map random random", 2, "bad.map:5: row has 2 cells, expected 3"},
        {"play --map " + four + " random random", 2, "is a map for 4 players, but 2 bots"},
        {"play --turns 0", 2, "--turns must be 1 to 100000"},
        {"play --seed x", 2, "--seed needs a whole number"},
        {"play --colour red", 2, "unknown option --colour"},
        {"play --sandbox-known size,net random random", 2,
         "--sandbox-known size,net: not one of size, userns, size,userns and plain"},
        {"play --bot-users x random random", 2, "--bot-users x: not a user id"},
        // The ids are a game's only with the descriptor that holds them.
        {"play --bot-users 1073741824 random random", 1,
         "the bots' user ids from 1073741824 are not held for this game"},
        {"play random", 2, "a game needs 2 to 10 bots"},
        {"play vorlith gatherr", 2, "did you mean gatherer?"},
        {"play random ./mybot.py", 2, "mybot.py: no such file"},
        {"tournament random ./nowhere/bot --plan", 2, "nowhere/bot: no such file"},
        {"play 'sh mybot/bott.sh' random", 2, "bott.sh: no such file; did you mean mybot/bot.sh?"},
        {"compare random 'sh bot.sh'", 2, "/bot.sh: no such file"},
        {"play --map missing.map random random", 2, "missing.map: cannot open"},
        {"compare random random --map p2-24x2.map", 2, "did you mean p2-24x24.map?"},
        {"map generate --players 3 --rows 31 --cols 31", 2, "equal tiles"},
        {"map generate --players 3", 2, "needs --players, --rows and --cols"},
        {"map check bad.map", 2, "bad.map:5:"},
        {"view nowhere", 1, "no replay there"},
        {"view . --view 10", 2, "--view needs a player from 0 to 9"},
        {"tournament --collect nowhere", 1, "nowhere: no such folder"},
        {"play --out taken random random", 2, "taken already holds a game (result.json)"},
        {"tournament --out damaged random gatherer", 2, "damaged/plan.json: kind: missing"},
        {"dance", 2, "unknown command \"dance\" (see arena --help)"},
        {"plya random random", 2, "unknown command \"plya\"; did you mean play?"},
        {"tournamnet --games 3", 2, "did you mean tournament?"},
        {"veiw games", 2, "did you mean view?"},
        {"--turns 5", 2, "options follow a command, as in \"arena play --turns …\""},
    };
    for (const auto& test : cases) {
        const CommandResult run = run_command(arena + " " + test.arguments + " 2>&1", folder);
        EXPECT_EQ(run.status, test.status) << test.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(test.message), std::string::npos) << test.arguments << "\n"
                                                                    << run.output;
    }
    // Without --out, a game's folder is made under games in the working folder. One look after the
    // loop covers every case run before it.
    EXPECT_FALSE(std::filesystem::exists(folder / "games")) << "a refused game left a folder";
}

// The game is given both the first id of a block and a socket bound to the name for that block,
// yet it must still be refused, as id 0 is not a bot's: holding a name alone is not enough.
TEST(ArenaCommandLine, AGameTakesOnlyABlockOfBotsIdsAsItsBotsUsers) {
    // Held the way a run holds a block for its game, but ids that are no
    // bots' (0 is root's).
    const int hold = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(hold, 0);
    // Zeroed so that sun_path starts with a null byte, which on Linux puts the name in the
    // abstract namespace: it makes no file and is gone once the socket is closed.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "arena-bot-users-0";
    // Copied from the second byte on, to keep the leading null byte. No terminator is needed,
    // because the length given to bind ends the name.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // In the abstract namespace each byte within the length counts as part of the name, so the
    // length covers just the null byte and the 17 characters after it; sizeof(address) would bind
    // a different name.
    ASSERT_EQ(::bind(hold, reinterpret_cast<const sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0);
    const std::string arena = std::string("'") + ARENA_TEST_ARENA + "'";
    // The shell passes the socket on as descriptor 4. It was opened without SOCK_CLOEXEC, so it
    // survives an exec, and it is closed here only after the run, so the name stays held
    // throughout.
    const CommandResult run = run_command(
        arena + " play --bot-users 0 --turns 2 random random 4<&" + std::to_string(hold) + " 2>&1",
        temporary_folder("held-ids"));
    ::close(hold);
    EXPECT_EQ(run.status, 1) << run.output;
    // The same words as for a game that was given no descriptor at all.
    EXPECT_NE(run.output.find("the bots' user ids from 0 are not held for this game"),
              std::string::npos)
        << run.output;
}

TEST(ArenaCommandLine, ABareMapNameIsAShippedMapFromAnyFolder) {
    const std::filesystem::path folder = temporary_folder("bare-map");
    const std::string arena = "'" + std::string(ARENA_TEST_ARENA) + "'";
    const std::string shipped = std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p2-24x24.map";
    const CommandResult play = run_command(
        arena + " play --map p2-24x24.map --turns 1 --no-timeout --out game random random 2>&1",
        folder);
    ASSERT_EQ(play.status, 0) << play.output;
    // The result records the full path and not the bare name typed, so the map can be found again
    // from another folder.
    EXPECT_EQ(parse_result_json(read_file(folder / "game" / "result.json"), "result.json").map_file,
              shipped);
    const CommandResult plan = run_command(
        arena + " tournament --plan --games 1 --map p2-24x24.map random random", folder);
    // The spaces on both sides make the path a whole word of the plan line, so a longer path that
    // merely contains it does not match.
    EXPECT_NE(plan.output.find(" --map " + shipped + " "), std::string::npos) << plan.output;
}

TEST(ArenaCommandLine, EveryCommandPrintsItsUsageOnRequest) {
    const std::filesystem::path folder = temporary_folder("help");
    const std::string arena = "'" + std::string(ARENA_TEST_ARENA) + "'";
    const struct {
        const char* command;
        const char* usage;
    } cases[] = {
        {"", "usage: arena COMMAND"},
        {"play", "usage: arena play"},
        {"tournament", "usage: arena tournament"},
        {"map", "usage: arena map generate"},
        {"map generate", "usage: arena map generate"},
        {"map check", "usage: arena map generate"},
        {"view", "usage: arena view"},
        {"watch", "usage: arena watch"},
    };
    for (const auto& test : cases) {
        const std::string command = test.command;
        // For the empty command these become arena -h, arena --help and arena help; with four ways
        // for each of the seven named commands, the loop makes 31 runs in all.
        std::vector<std::string> ways = {command + " -h", command + " --help", "help " + command};
        if (!command.empty()) {
            // Help must win over an argument that comes before it. The empty command is left out,
            // as vorlith would then stand where the command's name belongs.
            ways.push_back(command + " vorlith -h");
        }
        for (const std::string& asked : ways) {
            const CommandResult run = run_command(arena + " " + asked + " 2>&1", folder);
            EXPECT_EQ(run.status, 0) << asked << "\n" << run.output;
            EXPECT_TRUE(run.output.starts_with(test.usage)) << asked << "\n" << run.output;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "asking for help wrote something";
}

TEST(ArenaCommandLine, DelayWaitsAfterEveryTurnInEveryCommandThatPlays) {
    const std::filesystem::path folder = temporary_folder("delay");
    const std::string arena = "'" + std::string(ARENA_TEST_ARENA) + "'";
    // The league run below takes its turns and its timeout setting from the league made here, so
    // the test stops if it cannot be made; && lets the one status cover both steps.
    ASSERT_EQ(run_command(arena + " league new lg --turns 4 --no-timeout 2>&1 && " + arena +
                              " league add lg random gatherer 2>&1",
                          folder)
                  .status,
              0);
    // Games of four turns, with three waits of 500 ms between them, which
    // these games take a tenth of without.
    for (const std::string command :
         {"play --out p --turns 4 --no-timeout random random",
          "tournament --games 2 --jobs 2 --out t --turns 4 --no-timeout random random",
          "compare --max-games 2 --jobs 2 --out c --turns 4 --no-timeout random random",
          "league run lg --games 2 --jobs 2"}) {
        const auto start = std::chrono::steady_clock::now();
        const CommandResult run = run_command(arena + " " + command + " --delay 500 2>&1", folder);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
        // Only a lower bound, since a slow machine can only add time: 3 waits of 500 ms are 1500
        // ms. Commands given --jobs 2 may play their two games side by side, so the waits of one
        // game are counted and not of both.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500))
            << command;
    }
}

TEST(ArenaCommandLine, MapCheckReportsEveryFile) {
    const std::filesystem::path folder = temporary_folder("check");
    write_file_atomically(folder / "bad.map", "rows 2\ncols 3\nplayers 2\nm 0.1\nm ..\n");
    const std::string good = std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p2-24x24.map";
    // The sound map comes last, so its line shows that the check went on past a file with a bad
    // row and one that cannot be opened.
    const CommandResult run = run_command("'" + std::string(ARENA_TEST_ARENA) +
                                              "' map check bad.map missing.map " + good + " 2>&1",
                                          folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("bad.map:5: row has 2 cells"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("missing.map: cannot open"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(good + ": ok, 24x24, 2 players"), std::string::npos) << run.output;
}

TEST(ArenaCommandLine, ViewPrintsTheReplayPageOrTheGamesOfAFolder) {
    const std::filesystem::path folder = temporary_folder("view");
    const std::filesystem::path root = std::filesystem::canonical(folder);
    // game-002 is made first, so that the order of the output for t, 001 before 002, does not
    // simply repeat the order of creation.
    for (const char* game : {"t/game-002", "t/game-001", "odd dir"}) {
        std::filesystem::create_directories(folder / game);
        write_file_atomically(folder / game / "replay.html", "<html></html>");
    }
    // Without the two display variables there is no desktop to open a page on, whatever the
    // session the test runs in, and the test reads what is printed.
    const std::string view =
        "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(ARENA_TEST_ARENA) + "' view ";
    const std::string page = (root / "t/game-001/replay.html").string();
    const struct {
        const char* arguments;
        std::string output;
    } cases[] = {
        {"t/game-001", page + "\n"},
        {"t/game-001 --turn 60 --view 2", "file://" + page + "#turn=60&view=2\n"},
        {"'odd dir' --view all", "file://" + root.string() + "/odd%20dir/replay.html#view=all\n"},
        {"t", page + "\n" + (root / "t/game-002/replay.html").string() + "\n"},
        {"t --turn 5", "file://" + page + "#turn=5\n" + "file://" +
                           (root / "t/game-002/replay.html").string() + "#turn=5\n"},
    };
    for (const auto& test : cases) {
        const CommandResult run = run_command(view + test.arguments + " 2>/dev/null", folder);
        EXPECT_EQ(run.status, 0) << test.arguments;
        EXPECT_EQ(run.output, test.output) << test.arguments;
    }
}

TEST(ArenaCommandLine, GamesStartedInTheSameSecondGetAFolderEach) {
    const std::filesystem::path folder = temporary_folder("same-second");
    write_file_atomically(folder / "strip.map", format_map(strip_map(2)));
    // No --out is given, so each game has to pick its own folder under games; that choice is what
    // the games compete for.
    const std::string play = "'" + std::string(ARENA_TEST_ARENA) +
                             "' play --turns 2 --map strip.map random random >/dev/null 2>&1";
    constexpr int kGames = 8;
    // The & starts the games side by side, and wait keeps the shell until the last has ended, so
    // the count below sees finished games only. Their statuses are not looked at; a game that
    // failed shows as a missing result.
    run_command("for i in $(seq " + std::to_string(kGames) + "); do " + play + " & done; wait",
                folder);
    // Two games sharing a folder would lower the first count; a folder whose game wrote no result
    // lowers the second.
    int folders = 0;
    int results = 0;
    for (const auto& game : std::filesystem::directory_iterator(folder / "games")) {
        ++folders;
        results += std::filesystem::exists(game.path() / "result.json") ? 1 : 0;
    }
    EXPECT_EQ(folders, kGames);
    EXPECT_EQ(results, kGames);
}

TEST(ArenaCommandLine, ABotThatLeavesRanksLastAndIsShownAfterTheTable) {
    const std::filesystem::path folder = temporary_folder("leave");
    const std::string mock = ARENA_TEST_MOCK_BOT;
    // Each bot is one shell word in single quotes; the double quotes inside are left for the
    // arena, which then passes o 1 1 x to the mock bot as one argument.
    const std::string play = "'" + std::string(ARENA_TEST_ARENA) + "' play --map " +
                             ARENA_TEST_SOURCE_DIR +
                             "/maps/p2-24x24.map --no-timeout 'crasher=" + mock + " crash-at 1' '" +
                             mock + " orders \"o 1 1 x\"'";
    const CommandResult run = run_command(play + " --out game 2>/dev/null", folder);
    EXPECT_EQ(run.status, kExitBotLeft) << run.output;
    const GameResult result =
        parse_result_json(read_file(folder / "game" / "result.json"), "result.json");
    EXPECT_EQ(result.players[0].rank, 2);
    EXPECT_EQ(result.players[1].rank, 1);
    const std::string game = std::filesystem::canonical(folder / "game").string();
    const std::string blocks = "\n0 crasher: crashed at turn 1\n"
                               "  reason: ended at turn 1, killed by signal 6 (Aborted)\n"
                               "  standard error, last lines:\n"
                               "    mock bot: turn 1 came\n"
                               "    mock bot: aborting\n"
                               "  ignored orders: 0\n"
                               "  log: " +
                               game + "/bot-0/game.log\n" +
                               "\n1 arena_mock_bot: ok\n"
                               "  standard error: nothing written\n"
                               "  ignored orders: 1, the first at turn 1: \"o 1 1 x\": the "
                               "direction must be n, s, e or w\n"
                               "  log: " +
                               game + "/bot-1/game.log\n";
    // The folder line and the blocks must close the output; the table before them is left
    // unchecked here.
    EXPECT_TRUE(run.output.ends_with("folder: " + game + "\n" + blocks)) << run.output;

    // With --json, standard output holds the result alone, and the blocks go
    // to standard error.
    const CommandResult json = run_command(play + " --out json --json 2>errors", folder);
    EXPECT_EQ(json.status, kExitBotLeft);
    EXPECT_EQ(json.output, read_file(folder / "json" / "result.json"));
    EXPECT_NE(read_file(folder / "errors").find("0 crasher: crashed at turn 1\n"),
              std::string::npos);
}

// The text between the first line that starts with start and the next line
// that is end.
std::string section(const std::string& text, const std::string& start, const std::string& end) {
    const std::size_t from = text.find(start);
    if (from == std::string::npos) {
        return "";
    }
    const std::size_t body = text.find('\n', from) + 1;
    // An end that starts with a newline, as the caller's does, takes the last line's own newline
    // with it, which is why the caller adds one when it writes the bot. If end is not found, the
    // rest of the text is returned, because substr cuts an overlong count.
    return text.substr(body, text.find(end, body) - body);
}

TEST(ArenaCommandLine, TheReadmeBotPlaysFromItsOwnFolder) {
    // A python3 that is found may still fail to run, so it is also tried with an empty program.
    if (!find_program("python3", std::filesystem::current_path()) ||
        std::system("python3 -c pass >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no python3 here to run the README's bot";
    }
    const std::string readme = read_file(std::string(ARENA_TEST_SOURCE_DIR) + "/README.md");
    const std::string bot = section(readme, "```python\n", "\n```\n");
    // Stops at once if the README has no python block, for which section gives an empty text, or
    // if the first one is not the bot.
    ASSERT_NE(bot.find("print(\"go\""), std::string::npos) << "no bot in README.md";
    const std::filesystem::path folder = temporary_folder("readme");
    write_file_atomically(folder / "bot.py", bot + "\n");

    const std::string as_written = "    ~/vorlith/scripts/play ";
    std::vector<std::string> commands;
    for (std::size_t at = readme.find(as_written); at != std::string::npos;
         at = readme.find(as_written, at + 1)) {
        const std::size_t rest = at + as_written.size();
        commands.push_back(readme.substr(rest, readme.find('\n', rest) - rest));
    }
    // Without this, a README with its commands written another way would pass with nothing played.
    ASSERT_FALSE(commands.empty()) << "no command to play the bot in README.md";
    for (const std::string& command : commands) {
        const CommandResult run = run_command("'" + std::string(ARENA_TEST_ARENA) + "' play " +
                                                  command + " --no-timeout 2>&1",
                                              folder);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
        const std::size_t at = run.output.find("\nfolder: ");
        ASSERT_NE(at, std::string::npos) << run.output;
        // The match begins at the newline before the word folder, so the path starts 9 characters
        // on. It is read below without the temporary folder in front, so the path printed has to
        // be absolute.
        const std::size_t start = at + std::string_view("\nfolder: ").size();
        const std::string game = run.output.substr(start, run.output.find('\n', start) - start);
        const GameResult result =
            parse_result_json(read_file(game + "/result.json"), game + "/result.json");
        for (const PlayerResult& player : result.players) {
            EXPECT_FALSE(left_the_game(player.status)) << command << ": " << player.name;
            EXPECT_EQ(player.ignored_orders, 0) << command << ": " << player.name;
        }
        EXPECT_NE(run.output.find("game over after"), std::string::npos) << run.output;
        // The bot, in seat 0, draws its ants' targets.
        const nlohmann::json replay = nlohmann::json::parse(read_file(game + "/replay.json"));
        const nlohmann::json& drawings = replay["players"][0]["draw"];
        ASSERT_TRUE(drawings.is_array() && !drawings.empty()) << command;
        EXPECT_EQ(drawings[0][1], "cell") << command;
    }
}

TEST(ArenaCommandLine, PlanLinesRunBotsAsTheyWereMeantWhereTyped) {
    const std::filesystem::path folder = temporary_folder("plan");
    write_file_atomically(folder / "bot.sh", "#!/bin/sh\n");
    ::chmod((folder / "bot.sh").c_str(), 0755);
    const CommandResult run =
        run_command("'" + std::string(ARENA_TEST_ARENA) + "' tournament --plan --games 2 --map " +
                        ARENA_TEST_SOURCE_DIR + "/maps/p2-24x24.map random mine=./bot.sh",
                    folder);
    EXPECT_EQ(run.status, 0) << run.output;
    // The name mine and the order stay as typed, while ./bot.sh becomes absolute, so that a line
    // works when run from another folder; random names no file and stays bare.
    const std::string bot = "mine=" + (std::filesystem::canonical(folder) / "bot.sh").string();
    // Each line plays one game of the tournament, whose bots it names in order.
    EXPECT_NE(run.output.find(" --only 1 -- random " + bot + "\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(" --only 2 -- random " + bot + "\n"), std::string::npos)
        << run.output;
}

} // namespace
} // namespace arena::test
