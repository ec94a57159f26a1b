// Whole games: the replay agrees with the result, and a game of the project's
// bot against the sample opponents runs to its end.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "match/game.hpp"
#include "replay/replay.hpp"
#include "tests/arena/fixtures.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

using Json = nlohmann::json;

// Parsing with exceptions turned off makes bad text come back as a discarded value. The failure is
// then recorded with EXPECT and an empty object returned, so the caller runs on until its first
// at() for a missing key throws, which also ends the test.
Json parse_or_fail(const std::string& text, const std::string& what) {
    const Json value = Json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << what << " is not JSON";
    return value.is_discarded() ? Json::object() : value;
}

// Replays every ant's moves from its start cell and compares the end with the
// result: live ants per player, standing hills, scores and answer times.
void expect_replay_agrees(const Json& replay, const Json& result) {
    // The ASSERT checks return from this helper only, not from the test that called it. The shape
    // checks come first because the loops below index by rows, players and turns without testing
    // bounds.
    ASSERT_EQ(replay.at("version").get<int>(), 3);
    const int turns = replay.at("turns").get<int>();
    ASSERT_EQ(turns, result.at("turns").get<int>());
    const int rows = replay.at("map").at("rows").get<int>();
    const int cols = replay.at("map").at("cols").get<int>();
    const auto& water = replay.at("map").at("water");
    ASSERT_EQ(water.size(), static_cast<std::size_t>(rows));
    const std::size_t players = replay.at("players").size();
    ASSERT_EQ(players, result.at("players").size());
    // There is one row of scores more than there are turns: a game of 80 turns has 81.
    ASSERT_EQ(replay.at("scores").size(), static_cast<std::size_t>(turns) + 1);

    std::vector<int> live(players, 0);
    // Counts live ants per cell over all owners together, so two ants of different players on one
    // cell are caught as well as two of the same player.
    std::vector<std::vector<int>> occupied(static_cast<std::size_t>(rows),
                                           std::vector<int>(static_cast<std::size_t>(cols), 0));
    for (const Json& ant : replay.at("ants")) {
        // An ant is an array of owner, start row, start column, turn of birth, move letters, turn
        // of its end, and a last field that is null exactly when the end is. A null end means that
        // it outlived the game.
        ASSERT_EQ(ant.size(), 7u);
        const int owner = ant[0].get<int>();
        int row = ant[1].get<int>();
        int col = ant[2].get<int>();
        const int born = ant[3].get<int>();
        const std::string moves = ant[4].get<std::string>();
        const bool alive = ant[5].is_null();
        const int end = alive ? turns : ant[5].get<int>();
        // One letter is stored for each turn lived. In a game of 80 turns, an ant born on turn 10
        // that ended on turn 25 has 15 letters, and one born on turn 10 and still alive has 70.
        ASSERT_EQ(moves.size(), static_cast<std::size_t>(end - born)) << "ant born " << born;
        EXPECT_EQ(alive, ant[6].is_null());
        for (const char move : moves) {
            // Each comparison counts as 0 or 1, so a letter other than n, s, e or w leaves the ant
            // in place. Adding the size before the remainder keeps the value from going negative:
            // on 40 rows, 'n' from row 0 gives (0 - 1 + 40) % 40 = 39.
            row = (row + (move == 's') - (move == 'n') + rows) % rows;
            col = (col + (move == 'e') - (move == 'w') + cols) % cols;
            ASSERT_NE(water[static_cast<std::size_t>(row)]
                          .get<std::string>()[static_cast<std::size_t>(col)],
                      '%')
                << "an ant walked into water";
        }
        // Ants that ended earlier have had their path checked for water, but they count neither as
        // live nor as occupying their last cell.
        if (alive) {
            ++live[static_cast<std::size_t>(owner)];
            EXPECT_EQ(++occupied[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)], 1)
                << "two live ants on " << row << "," << col;
        }
    }
    std::vector<int> hills(players, 0);
    // A hill stands when its razed_turn is null. A razed one stays in the list, so the list's
    // length alone would count too many.
    for (const Json& hill : replay.at("hills")) {
        if (hill.at("razed_turn").is_null()) {
            ++hills[static_cast<std::size_t>(hill.at("owner").get<int>())];
        }
    }
    const Json& last_scores = replay.at("scores").back();
    // The score is compared along a chain: the result with the player's entry in the replay, and
    // that entry with the last row of the scores. All three therefore have to be equal.
    for (std::size_t p = 0; p < players; ++p) {
        const Json& player = replay.at("players")[p];
        const Json& summary = result.at("players")[p];
        EXPECT_EQ(live[p], summary.at("ants").get<int>()) << "player " << p;
        EXPECT_EQ(hills[p], summary.at("hills").get<int>()) << "player " << p;
        EXPECT_EQ(player.at("score").get<int>(), summary.at("score").get<int>());
        EXPECT_EQ(last_scores[p].get<int>(), player.at("score").get<int>());
        EXPECT_EQ(player.at("answer_us").size(), static_cast<std::size_t>(turns) + 1);
    }
}

// Plays in this process through run_game and then reads both records back from disk, so what is
// compared is what was written and not what the game held in memory.
TEST(ArenaGame, ReplayOfAMockGameAgreesWithItsResult) {
    GameOptions options;
    options.map = load_map(std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p4-40x40.map");
    options.map_file = "p4-40x40.map";
    options.settings.turns = 80;
    // Without time limits, a loaded machine cannot turn a slow answer into a lost bot and so
    // change the game.
    options.settings.no_timeout = true;
    options.settings.food_rate = 2; // plenty of food, so that ants are born and meet
    options.folder = temporary_folder("replay");
    for (int p = 0; p < 4; ++p) {
        options.bots.push_back(mock_bot("walk"));
    }
    const GameResult result = run_game(options);
    const Json replay = parse_or_fail(read_file(options.folder / "replay.json"), "replay.json");
    const Json summary = parse_or_fail(read_file(options.folder / "result.json"), "result.json");
    expect_replay_agrees(replay, summary);
    EXPECT_GT(replay.at("ants").size(), 4u);
    const std::string html = read_file(options.folder / "replay.html");
    // The placeholder must be gone from the page and the replay's own text must be there. The
    // search for "version":3 also relies on the JSON being written without spaces after its
    // colons.
    EXPECT_EQ(html.find("__REPLAY_JSON__"), std::string::npos);
    EXPECT_NE(html.find("\"version\":3"), std::string::npos);
    // No text in a replay can close the page's script element.
    const std::string page = replay_html("{\"name\":\"</script><b>\"}");
    EXPECT_EQ(page.find("</script><b>"), std::string::npos);
    EXPECT_NE(page.find("\\u003c/script>\\u003cb>"), std::string::npos);
    // A second game in the same folder is refused instead of mixing files.
    EXPECT_EQ(error_kind_of([&] { run_game(options); }), ErrorKind::usage);
}

// Runs the arena's built program through the shell instead of calling run_game, so the command
// line, its JSON output and its exit status are tested too.
TEST(ArenaGame, ProjectBotPlaysTheSampleOpponentsToTheEnd) {
    const std::filesystem::path arena = ARENA_TEST_ARENA;
    // The build folder is two levels above the program's path, and the bots are looked up relative
    // to it.
    const std::filesystem::path build = arena.parent_path().parent_path();
    for (const char* bot : {"bots/bot-random", "bots/bot-gatherer", "bots/bot-raider", "vorlith"}) {
        if (!std::filesystem::exists(build / bot)) {
            GTEST_SKIP() << (build / bot) << " is not built";
        }
    }
    const std::filesystem::path folder = temporary_folder("vorlith");
    // Standard error is dropped so that the output is the JSON alone. The command names no bots,
    // so the arena's default line-up plays, and the checks below expect vorlith in its first seat.
    const CommandResult run = run_command(
        "'" + arena.string() + "' play --json --turns 120 --turntime 2000 --no-timeout --map '" +
            std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p4-40x40.map' --out game 2>/dev/null",
        folder);
    ASSERT_EQ(run.status, 0) << run.output;
    const Json result = parse_or_fail(run.output, "arena play --json");
    const Json replay = parse_or_fail(read_file(folder / "game" / "replay.json"), "replay");
    expect_replay_agrees(replay, result);
    const Json& vorlith = result.at("players").at(0);
    EXPECT_EQ(vorlith.at("name").get<std::string>(), "vorlith");
    // One ignored order is enough to fail, and the bot's game log is then printed to show which it
    // was.
    EXPECT_EQ(vorlith.at("ignored_orders").get<int>(), 0)
        << read_file(folder / "game" / "bot-0" / "game.log");
    const std::string status = vorlith.at("status").get<std::string>();
    EXPECT_TRUE(status == "ok" || status == "eliminated")
        << status << ": " << vorlith.at("reason").dump();
    // Opponents may lose or be eliminated; only a crash counts against them here.
    for (const Json& player : result.at("players")) {
        EXPECT_NE(player.at("status").get<std::string>(), "crashed")
            << player.at("name").get<std::string>();
    }
}

} // namespace
} // namespace arena::test
