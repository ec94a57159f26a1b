// Whole games: the replay agrees with the result, and a game of the project's
// bot against the sample opponents runs to its end.
#include <gtest/gtest.h>

#include "match/game.hpp"
#include "replay/replay.hpp"
#include "tests/arena/fixtures.hpp"
#include "util/files.hpp"
#include "util/json.hpp"

namespace arena::test {
namespace {

json::Value parse_or_fail(const std::string& text, const std::string& what) {
    std::string error;
    auto value = json::parse(text, error);
    EXPECT_TRUE(value) << what << ": " << error;
    return value ? *value : json::Value{};
}

// Replays every ant's moves from its start cell and compares the end with the
// result: live ants per player, standing hills, scores and answer times.
void expect_replay_agrees(const json::Value& replay, const json::Value& result) {
    ASSERT_EQ(replay["version"].as_int(), 1);
    const int turns = static_cast<int>(replay["turns"].as_int());
    ASSERT_EQ(turns, result["turns"].as_int());
    const int rows = static_cast<int>(replay["map"]["rows"].as_int());
    const int cols = static_cast<int>(replay["map"]["cols"].as_int());
    const auto& water = replay["map"]["water"].items;
    ASSERT_EQ(water.size(), static_cast<std::size_t>(rows));
    const std::size_t players = replay["players"].items.size();
    ASSERT_EQ(players, result["players"].items.size());
    ASSERT_EQ(replay["scores"].items.size(), static_cast<std::size_t>(turns) + 1);

    std::vector<int> live(players, 0);
    std::vector<std::vector<int>> occupied(static_cast<std::size_t>(rows),
                                           std::vector<int>(static_cast<std::size_t>(cols), 0));
    for (const json::Value& ant : replay["ants"].items) {
        ASSERT_EQ(ant.items.size(), 7u);
        const int owner = static_cast<int>(ant.items[0].as_int());
        int row = static_cast<int>(ant.items[1].as_int());
        int col = static_cast<int>(ant.items[2].as_int());
        const int born = static_cast<int>(ant.items[3].as_int());
        const std::string& moves = ant.items[4].text;
        const bool alive = ant.items[5].is_null();
        const int end = alive ? turns : static_cast<int>(ant.items[5].as_int());
        ASSERT_EQ(moves.size(), static_cast<std::size_t>(end - born)) << "ant born " << born;
        EXPECT_EQ(alive, ant.items[6].is_null());
        for (const char move : moves) {
            row = (row + (move == 's') - (move == 'n') + rows) % rows;
            col = (col + (move == 'e') - (move == 'w') + cols) % cols;
            ASSERT_NE(water[static_cast<std::size_t>(row)].text[static_cast<std::size_t>(col)], '%')
                << "an ant walked into water";
        }
        if (alive) {
            ++live[static_cast<std::size_t>(owner)];
            EXPECT_EQ(++occupied[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)], 1)
                << "two live ants on " << row << "," << col;
        }
    }
    std::vector<int> hills(players, 0);
    for (const json::Value& hill : replay["hills"].items) {
        if (hill["razed_turn"].is_null()) {
            ++hills[static_cast<std::size_t>(hill["owner"].as_int())];
        }
    }
    const json::Value& last_scores = replay["scores"].items.back();
    for (std::size_t p = 0; p < players; ++p) {
        const json::Value& player = replay["players"].items[p];
        const json::Value& summary = result["players"].items[p];
        EXPECT_EQ(live[p], summary["ants"].as_int()) << "player " << p;
        EXPECT_EQ(hills[p], summary["hills"].as_int()) << "player " << p;
        EXPECT_EQ(player["score"].as_int(), summary["score"].as_int());
        EXPECT_EQ(last_scores.items[p].as_int(), player["score"].as_int());
        EXPECT_EQ(player["answer_us"].items.size(), static_cast<std::size_t>(turns) + 1);
    }
}

TEST(ArenaGame, ReplayOfAMockGameAgreesWithItsResult) {
    GameOptions options;
    options.map = load_map(std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p4-40x40.map");
    options.map_file = "p4-40x40.map";
    options.settings.turns = 80;
    options.settings.turntime_ms = 2000;
    options.settings.food_rate = 2; // plenty of food, so that ants are born and meet
    options.folder = temporary_folder("replay");
    for (int p = 0; p < 4; ++p) {
        options.bots.push_back(mock_bot("walk"));
    }
    const GameResult result = run_game(options);
    const json::Value replay =
        parse_or_fail(read_file(options.folder / "replay.json"), "replay.json");
    const json::Value summary =
        parse_or_fail(read_file(options.folder / "result.json"), "result.json");
    expect_replay_agrees(replay, summary);
    EXPECT_GT(replay["ants"].items.size(), 4u);
    const std::string html = read_file(options.folder / "replay.html");
    EXPECT_EQ(html.find("__REPLAY_JSON__"), std::string::npos);
    EXPECT_NE(html.find("\"version\":1"), std::string::npos);
    // No text in a replay can close the page's script element.
    const std::string page = replay_html("{\"name\":\"</script><b>\"}");
    EXPECT_EQ(page.find("</script><b>"), std::string::npos);
    EXPECT_NE(page.find("\\u003c/script>\\u003cb>"), std::string::npos);
    // A second game in the same folder is refused instead of mixing files.
    EXPECT_THROW(run_game(options), std::runtime_error);
}

TEST(ArenaGame, ProjectBotPlaysTheSampleOpponentsToTheEnd) {
    const std::filesystem::path arena = ARENA_TEST_ARENA;
    const std::filesystem::path build = arena.parent_path().parent_path();
    for (const char* bot : {"bots/bot-random", "bots/bot-gatherer", "bots/bot-raider", "vorlith"}) {
        if (!std::filesystem::exists(build / bot)) {
            GTEST_SKIP() << (build / bot) << " is not built";
        }
    }
    const std::filesystem::path folder = temporary_folder("vorlith");
    const CommandResult run = run_command(
        "'" + arena.string() + "' play --json --turns 120 --turntime 2000 --map '" +
            std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p4-40x40.map' --out game 2>/dev/null",
        folder);
    ASSERT_EQ(run.status, 0) << run.output;
    const json::Value result = parse_or_fail(run.output, "arena play --json");
    const json::Value replay = parse_or_fail(read_file(folder / "game" / "replay.json"), "replay");
    expect_replay_agrees(replay, result);
    const json::Value& vorlith = result["players"].items.at(0);
    EXPECT_EQ(vorlith["name"].text, "vorlith");
    EXPECT_EQ(vorlith["ignored_orders"].as_int(), 0)
        << read_file(folder / "game" / "bot-0" / "game.log");
    const std::string status = vorlith["status"].text;
    EXPECT_TRUE(status == "ok" || status == "eliminated")
        << status << ": " << vorlith["reason"].text;
    for (const json::Value& player : result["players"].items) {
        EXPECT_NE(player["status"].text, "crashed") << player["name"].text;
    }
}

} // namespace
} // namespace arena::test
