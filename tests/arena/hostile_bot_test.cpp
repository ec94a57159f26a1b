// Bots that try to bend a game's outcome or the arena's records: whatever a
// bot does in its working folder, its game ends with its result and replay,
// what it did is recorded on it, and readers of finished games count only
// the arena's own files. Each case plays against well-behaved bots.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

#include "match/game.hpp"
#include "match/layout.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/files.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

const std::string kArena = std::string("'") + ARENA_TEST_ARENA + "'";
const std::string kMap = std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p2-24x24.map";

std::string mock(const std::string& arguments) {
    return shell_quote(std::string(ARENA_TEST_MOCK_BOT) + " " + arguments);
}

// Options of a short game on a shipped two-player map, on which raider
// razes an idle bot's hill.
std::string short_games() {
    return " --map " + kMap + " --turns 150 --loadtime 5000 --turntime 5000 ";
}

int count_lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ArenaHostileBots, FoldersNamedLikeTheArenasFilesLeaveTheGameWhole) {
    std::string names;
    for (const char* name : {"stderr.txt", "transcript.txt", "game.log", "result.json",
                             "replay.json", "replay.html", "live.jsonl.tmp"}) {
        names += (names.empty() ? "" : ",") + std::string(name);
    }
    GameOptions options;
    options.map = strip_map(2);
    options.map_file = "strip";
    options.settings = patient_settings(3);
    options.folder = temporary_folder("names");
    options.live_trace = true;
    options.bots = {mock_bot("--make " + names + " idle"), mock_bot("walk")};
    const GameResult result = run_game(options);

    for (const BotStatus status : {result.players[0].status, result.players[1].status}) {
        EXPECT_EQ(status, BotStatus::ok);
    }
    for (const std::string_view name : {kResultName, kReplayName, kReplayPageName}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(options.folder / name)) << name;
    }
    for (const char* name : {"stderr.txt", "transcript.txt", "game.log"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(seat_folder(options.folder, 0) / name))
            << name;
    }
    EXPECT_NE(support::read_file(work_folder(options.folder, 0) / "attempts.txt")
                  .find("make stderr.txt: ok"),
              std::string::npos)
        << "the bot could not make its folders";
}

// A bot that makes folders named like the arena's files whenever the end of
// a game shows it behind: its lost games still count as lost.
TEST(ArenaHostileBots, ASoreLosersLostGamesCount) {
    const std::filesystem::path folder = temporary_folder("sore");
    const std::string bots = mock("--sore-loser idle") + " raider";
    const CommandResult tournament = run_command(
        kArena + " tournament --games 4 --jobs 4 --out t" + short_games() + bots + " 2>&1", folder);
    EXPECT_EQ(tournament.status, 0) << tournament.output;
    EXPECT_NE(tournament.output.find("4 games planned, 4 done, 0 failed"), std::string::npos)
        << tournament.output;
    // The loser wins none: every row shows its games and wins.
    EXPECT_TRUE(
        std::regex_search(tournament.output, std::regex("arena_mock_bot +-[0-9]+ ± [0-9]+ +4 +0 ")))
        << tournament.output;

    const CommandResult compare = run_command(kArena + " compare --max-games 8 --jobs 4 --out c" +
                                                  short_games() + bots + " 2>&1",
                                              folder);
    const std::string json = support::read_file(folder / "c" / "compare.json");
    ASSERT_FALSE(json.empty()) << compare.output;
    const nlohmann::json verdict = nlohmann::json::parse(json);
    EXPECT_EQ(verdict.at("failed_pairs"), 0) << compare.output;
    EXPECT_EQ(verdict.at("games"), 8) << compare.output;
}

// One bot leaves forged results, a plan and a replay page in its folder, the
// other leaves the same names as links to a file it may not show; a local
// user then puts such a link where a game's result was.
TEST(ArenaHostileBots, ForgedResultsAndLinksAreNeverCounted) {
    const std::filesystem::path folder = temporary_folder("forged");
    const std::string secret = (folder / "secret.txt").string();
    support::write_file(secret, "Zsecret\n");
    const std::string bots = mock("--forge 3 idle") + " " + mock("--link " + secret + " walk");
    const CommandResult played = run_command(
        kArena + " tournament --games 2 --out t" + short_games() + bots + " 2>&1", folder);
    EXPECT_EQ(played.status, 0) << played.output;
    ASSERT_NE(support::read_file(work_folder(folder / "t" / "game-001", 0) / "attempts.txt")
                  .find("forged 3"),
              std::string::npos);

    const CommandResult merged =
        run_command(kArena + " tournament --collect --merge t . 2>&1", folder);
    EXPECT_EQ(merged.status, 0) << merged.output;
    EXPECT_NE(merged.output.find("\n2 games;"), std::string::npos) << merged.output;
    EXPECT_EQ(merged.output.find("forger"), std::string::npos) << merged.output;

    const CommandResult pages = run_command(kArena + " view t 2>/dev/null", folder);
    EXPECT_EQ(count_lines(pages.output), 2) << pages.output;
    EXPECT_EQ(pages.output.find("/bot-"), std::string::npos) << pages.output;

    const CommandResult inside =
        run_command(kArena + " tournament --collect t/game-001/bot-0/work 2>&1", folder);
    EXPECT_EQ(inside.status, 1);
    EXPECT_NE(inside.output.find("inside the game folder"), std::string::npos) << inside.output;

    const std::filesystem::path result = folder / "t" / "game-002" / "result.json";
    std::filesystem::remove(result);
    std::filesystem::create_symlink(secret, result);
    const CommandResult linked = run_command(kArena + " tournament --collect t 2>&1", folder);
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.output.find(result.string() + ": a symbolic link"), std::string::npos)
        << linked.output;
    EXPECT_EQ(linked.output.find("'Z'"), std::string::npos) << linked.output;
    const CommandResult resumed = run_command(
        kArena + " tournament --games 2 --out t" + short_games() + bots + " 2>&1", folder);
    EXPECT_EQ(resumed.status, 1);
    EXPECT_NE(resumed.output.find("a symbolic link"), std::string::npos) << resumed.output;
}

} // namespace
} // namespace arena::test
