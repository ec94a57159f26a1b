// The bots' standard error in the replay: each line with the turn it arrived
// in, as JSON whatever bytes a bot wrote; the orders the arena ignored and the
// drawings among the lines, each kept up to a limit per turn.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "match/game.hpp"
#include "replay/drawings.hpp"
#include "replay/live_trace.hpp"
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
    EXPECT_EQ(parsed["version"], 3);
    const nlohmann::json expected = {
        {0, "loading"}, {3, "say \"hi\"\tnow\\"}, {3, "\x01 raw \xEF\xBF\xBD byte"}};
    EXPECT_EQ(parsed["players"][0]["stderr"], expected);
    EXPECT_FALSE(parsed["players"][1].contains("stderr"));
}

TEST(ReplayStderr, AGamesReplayHoldsEachLineAtTheTurnTheBotWroteIt) {
    GameOptions options;
    options.map = load_map(std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p2-24x24.map");
    options.settings.turns = 12;
    options.settings.no_timeout = true;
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

TEST(ReplayIgnoredOrders, EachTurnKeepsItsFirstOrdersAndCountsTheRest) {
    std::vector<IgnoredOrder> ignored;
    record_ignored(ignored, 1, "o 1 1 q", false, "bad direction");
    for (int i = 0; i < kIgnoredKeptPerTurn + 2; ++i) {
        record_ignored(ignored, 2, "o 2 " + std::to_string(i) + " n", false, "no ant");
    }
    record_ignored(ignored, 3, std::string(kIgnoredLineKept - 1, 'x') + "\xC3\xA9", false, "long");
    record_ignored(ignored, 3, "o 1 1", true, "line longer than 4096 bytes");

    ASSERT_EQ(ignored.size(), 1 + kIgnoredKeptPerTurn + 1 + 2);
    EXPECT_EQ(ignored[0], (IgnoredOrder{1, "o 1 1 q", "bad direction", 0}));
    EXPECT_EQ(ignored[kIgnoredKeptPerTurn], (IgnoredOrder{2, "o 2 19 n", "no ant", 0}));
    // Past the limit, one mark stands for the two left out.
    EXPECT_EQ(ignored[kIgnoredKeptPerTurn + 1], (IgnoredOrder{2, "", "", 2}));
    // A line past its limit is cut before the character it would split.
    EXPECT_EQ(ignored[kIgnoredKeptPerTurn + 2].line,
              std::string(kIgnoredLineKept - 1, 'x') + " [cut]");
    EXPECT_EQ(ignored.back().line, "o 1 1 [cut]");

    // A game keeps so many in all; later turns only count theirs.
    std::vector<IgnoredOrder> many;
    for (int turn = 1; many.size() < kIgnoredKeptPerGame; ++turn) {
        record_ignored(many, turn, "o", false, "not an order");
    }
    record_ignored(many, 100'000, "o", false, "not an order");
    EXPECT_EQ(many.back(), (IgnoredOrder{100'000, "", "", 1}));
}

// The entries DrawingReader writes for the lines, over as many calls as the
// lines are split into, as one JSON array.
nlohmann::json drawing_entries(const std::vector<std::vector<StderrLine>>& calls,
                               std::optional<std::size_t> player = std::nullopt) {
    std::string text;
    json::Writer out(text);
    out.begin_array();
    DrawingReader reader(Geometry(10, 20));
    for (const std::vector<StderrLine>& lines : calls) {
        reader.write(out, lines, player);
    }
    out.end_array();
    return nlohmann::json::parse(text);
}

TEST(ReplayDrawings, DrawingsComeOnTheMapWithTheirTurnAndMalformedOnesWithTheReason) {
    const nlohmann::json entries = drawing_entries({{
        {0, "#draw cell -1 25"},
        {0, "plain text"},
        {1, "#draw line 0 0 10 -20 Red"},
        {1, "#draw circle 2 3 1.5"},
        {2, "#draw text 4 5 go \"here\""},
        {2, "#draw cell 1 \xFF"},
    }});
    const nlohmann::json expected = nlohmann::json::parse(R"([
        [0, "cell", 9, 5, null],
        [1, "line", 0, 0, 0, 0, "red"],
        [1, "circle", 2, 3, 1.5, null],
        [2, "text", 4, 5, "go \"here\""],
        [2, "error", "#draw cell 1 \ufffd", "COL must be a whole number, got \"\ufffd\""]
    ])");
    EXPECT_EQ(entries, expected);
}

TEST(ReplayDrawings, ATurnKeepsSoManyDrawingsAndCountsTheRestAsTheyCome) {
    std::vector<StderrLine> turn_one(kDrawingsPerTurn + 2, StderrLine{1, "#draw cell 1 1"});
    std::vector<StderrLine> later = {{1, "#draw cell 2 2"}, {2, "#draw cell 3 3"}};
    // Told in one go, as the replay does, and in two, as the live trace may.
    const nlohmann::json whole = drawing_entries({{turn_one.begin(), turn_one.end()}, later});
    ASSERT_EQ(whole.size(), static_cast<std::size_t>(kDrawingsPerTurn) + 3);
    EXPECT_EQ(whole[kDrawingsPerTurn], nlohmann::json::parse(R"([1, "cut", 2])"));
    EXPECT_EQ(whole[kDrawingsPerTurn + 1], nlohmann::json::parse(R"([1, "cut", 1])"));
    EXPECT_EQ(whole.back(), nlohmann::json::parse(R"([2, "cell", 3, 3, null])"));
    const nlohmann::json live = drawing_entries({later}, 4);
    EXPECT_EQ(live[0], nlohmann::json::parse(R"([4, 1, "cell", 2, 2, null])"));
}

TEST(ReplayIgnoredOrders, AGamesReplayAndLiveTraceHoldTheIgnoredOrdersAndTheDrawings) {
    GameOptions options;
    options.map = load_map(std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p2-24x24.map");
    options.settings = patient_settings(3);
    options.folder = temporary_folder("ignored");
    options.live_trace = true;
    const std::string draws = "sh -c 'while read -r l; do case \"$l\" in go|ready) "
                              "echo \"#draw cell 1 2\" >&2; echo go;; esac; done'";
    options.bots = {mock_bot("junk " + std::to_string(kIgnoredKeptPerTurn + 3)),
                    resolve_bot(draws, options.folder)};
    std::vector<nlohmann::json> records;
    const std::filesystem::path trace = options.folder / std::string(kLiveTraceName);
    run_game(options, [&](const World&, const std::vector<PlayerResult>&) {
        const std::string text = support::read_file(trace);
        const std::size_t end = text.rfind('\n', text.size() - 2);
        records.push_back(nlohmann::json::parse(text.substr(end + 1)));
    });
    const nlohmann::json replay =
        nlohmann::json::parse(support::read_file(options.folder / "replay.json"));
    EXPECT_EQ(replay["version"], 3);
    const nlohmann::json& ignored = replay["players"][0]["ignored"];
    ASSERT_EQ(ignored.size(), 3 * (kIgnoredKeptPerTurn + 1));
    const nlohmann::json order =
        nlohmann::json::parse(R"([1, "o 1 1 q", "the direction must be n, s, e or w"])");
    EXPECT_EQ(ignored[0], order);
    EXPECT_EQ(ignored[kIgnoredKeptPerTurn], nlohmann::json::parse("[1, null, 3]"));
    EXPECT_FALSE(replay["players"][0].contains("draw"));
    EXPECT_FALSE(replay["players"][1].contains("ignored"));
    EXPECT_EQ(replay["players"][1]["draw"][1], nlohmann::json::parse(R"([1, "cell", 1, 2, null])"));

    // Each turn's record holds that turn's orders and drawings, after the player.
    ASSERT_EQ(records.size(), 3U);
    const nlohmann::json& turn_two = records[1];
    ASSERT_EQ(turn_two["ignored"].size(), kIgnoredKeptPerTurn + 1U);
    EXPECT_EQ(turn_two["ignored"][0][1], 2);
    EXPECT_EQ(turn_two["ignored"].back(), nlohmann::json::parse("[0, 2, null, 3]"));
    EXPECT_EQ(turn_two["draw"], nlohmann::json::parse(R"([[1, 2, "cell", 1, 2, null]])"));
}

} // namespace
} // namespace arena::test
