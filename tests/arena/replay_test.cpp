// The bots' standard error in the replay: each line with the turn it arrived
// in, as JSON whatever bytes a bot wrote.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "match/game.hpp"
#include "replay/replay.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/files.hpp"

namespace arena::test {
namespace {

TEST(ReplayStderr, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string bad = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text", "plain text"},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x9C",
         "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x9C"},
        {"a\xFF"
         "b",
         "a" + bad + "b"},
        // An overlong form, a surrogate and a code point past U+10FFFF.
        {"\xC0\x80", bad + bad},
        {"\xED\xA0\x80", bad + bad + bad},
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},
        // A character cut short, in the middle and at the end.
        {"\xE2\x82x\xE2\x82", bad + bad + "x" + bad + bad},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(utf8_text(bytes), text) << bytes;
    }
}

TEST(ReplayStderr, EachPlayerHasItsLinesWithTheirTurnsAndOneWithoutHasNone) {
    const MapData map = map_of({"0...", "....", "...1"}, 2);
    const World world(map, quiet_settings());
    GameResult result;
    result.players.resize(2);
    for (PlayerResult& player : result.players) {
        player.rank = 1;
        player.answer_us.resize(1);
    }
    const std::vector<StderrLine> lines = {
        {0, "loading"},
        {3, "say \"hi\"\tnow\\"},
        {3, std::string("\x01 raw \xFF byte", 12)},
    };
    const std::string replay = replay_json(world, quiet_settings(), result, {{1, 1}}, {lines, {}});
    // The strict reader refuses text that is not UTF-8.
    const nlohmann::json parsed = nlohmann::json::parse(replay);
    EXPECT_EQ(parsed["version"], 2);
    const nlohmann::json expected = {
        {0, "loading"}, {3, "say \"hi\"\tnow\\"}, {3, "\x01 raw \xEF\xBF\xBD byte"}};
    EXPECT_EQ(parsed["players"][0]["stderr"], expected);
    EXPECT_FALSE(parsed["players"][1].contains("stderr"));
}

TEST(ReplayStderr, AGamesReplayHoldsEachLineAtTheTurnTheBotWroteIt) {
    GameOptions options;
    options.map = load_map(std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p2-24x24.map");
    options.settings.turns = 12;
    options.settings.turntime_ms = 5000;
    options.folder = temporary_folder("stderr");
    // It says which turn it is answering, and once more after the end block.
    const std::string says = "sh -c 'while read -r l; do case \"$l\" in \"turn \"*) t=${l#turn };; "
                             "go|ready) echo \"at ${t:-0}\" >&2; echo go;; esac; done'";
    options.bots = {mock_bot("walk"), resolve_bot(says, options.folder)};
    const GameResult result = run_game(options);
    ASSERT_EQ(result.turns, 12);
    const nlohmann::json replay =
        nlohmann::json::parse(support::read_file(options.folder / "replay.json"));
    nlohmann::json expected = nlohmann::json::array();
    for (int turn = 0; turn <= 12; ++turn) {
        expected.push_back({turn, "at " + std::to_string(turn)});
    }
    expected.push_back({12, "at 12"});
    EXPECT_EQ(replay["players"][1]["stderr"], expected);
    EXPECT_FALSE(replay["players"][0].contains("stderr"));
}

} // namespace
} // namespace arena::test
