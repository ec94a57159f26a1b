// A game's result.json: written and read back whole, and every damaged field
// refused with its path and what is wrong.
#include <gtest/gtest.h>

#include "result/result_json.hpp"

namespace arena::test {
namespace {

// Checks that a game's result survives being written as JSON and read back, and that the reader
// refuses bad input with a message that leads to the field. One sample result feeds both tests:
// the first compares it field by field after the round trip, the second changes its text in one
// place per case and compares the start of the error. The damage is done by replacing literal
// text, so the cases depend on the sample's values and on the exact spelling the writer gives
// them.
GameResult sample_result() {
    GameResult result;
    result.map_file = "maps/p2.map";
    // The largest seed the reader takes, 2³² − 1; a case below goes one higher and is refused.
    result.seed = 4294967295u;
    result.turns = 30;
    result.end_reason = "turn limit reached";
    result.folder = "/t/game-003";
    result.tournament = TournamentGame{"0123456789abcdef", 3};
    for (int p = 0; p < 2; ++p) {
        PlayerResult player;
        // The quotes and the newline must be escaped by the writer. A raw newline would also break
        // the check that the result is a single line.
        player.bot = p ? "./bot \"quoted\"\n" : "random";
        player.name = p ? "bot" : "random";
        player.command = "/x/bot-" + std::to_string(p);
        // Covers a negative score, which must be read back as readily as a positive one.
        player.score = p ? -1 : 3;
        player.rank = p ? 2 : 1;
        player.ants = 4;
        player.hills = 1 - p;
        player.ignored_orders = 2 * p;
        // The players differ in which fields they set: player 1 has a status, a turn and a reason
        // for leaving, player 0 has answer times. Each thus also shows that a field left unset
        // comes back unset.
        if (p) {
            player.status = BotStatus::timeout;
            player.left_turn = 12;
            player.reason = "no \"go\" within 500 ms at turn 12";
        } else {
            player.median_us = arena::Micros(150);
            player.max_us = arena::Micros(9000);
        }
        result.players.push_back(player);
    }
    return result;
}

TEST(ArenaResult, ReadsBackWhatItWrites) {
    const GameResult written = sample_result();
    const std::string text = result_json(written);
    EXPECT_EQ(text.back(), '\n');
    // The first newline is also the last character, so the text holds no other.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    // The name is only the prefix for error messages; the text itself is passed in.
    const GameResult read = parse_result_json(text, "r.json");
    EXPECT_EQ(read.map_file, written.map_file);
    EXPECT_EQ(read.seed, written.seed);
    EXPECT_EQ(read.turns, written.turns);
    EXPECT_EQ(read.end_reason, written.end_reason);
    EXPECT_EQ(read.folder, written.folder);
    EXPECT_EQ(read.tournament, written.tournament);
    // Fatal, since the loop indexes both lists up to 2.
    ASSERT_EQ(read.players.size(), 2u);
    for (std::size_t p = 0; p < 2; ++p) {
        const PlayerResult& a = written.players[p];
        const PlayerResult& b = read.players[p];
        EXPECT_EQ(b.bot, a.bot);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.command, a.command);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.left_turn, a.left_turn);
        EXPECT_EQ(b.reason, a.reason);
        EXPECT_EQ(b.score, a.score);
        EXPECT_EQ(b.rank, a.rank);
        EXPECT_EQ(b.ants, a.ants);
        EXPECT_EQ(b.hills, a.hills);
        EXPECT_EQ(b.ignored_orders, a.ignored_orders);
        EXPECT_EQ(b.median_us, a.median_us);
        EXPECT_EQ(b.max_us, a.max_us);
    }
    // A game played outside a tournament has neither field.
    GameResult alone = written;
    // Both the id and the game number live in this one optional, so clearing it drops the two
    // together.
    alone.tournament.reset();
    const std::string plain = result_json(alone);
    EXPECT_EQ(plain.find("tournament"), std::string::npos);
    EXPECT_FALSE(parse_result_json(plain, "r.json").tournament);
}

// Replaces the first occurrence of from in the sample's text by to.
std::string damaged(const std::string& from, const std::string& to) {
    // The text is built anew on each call, so the damage of one case does not carry over to the
    // next.
    std::string text = result_json(sample_result());
    // Only the first match is changed, which decides the player that is hit: "ignored_orders":0 is
    // in player 0's entry, while "rank":2 is first found in player 1's.
    const std::size_t at = text.find(from);
    // Fails when the writer no longer spells a field this way, instead of letting the case go on
    // unnoticed with undamaged text.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ArenaResult, RefusesDamagedFieldsNamingThem) {
    const std::string text = result_json(sample_result());
    // Everything before the list of players.
    const std::string players = text.substr(0, text.find("\"players\":"));
    // Some limits come from the document itself: ranks run to 2 because there are two players,
    // left_turn to 30 because the game had 30 turns, and a seat must equal its place in the list.
    // Of the seeds, 1e300 is valid JSON but not written as a whole number, 1e400 is too large for
    // a double and fails as JSON, and 18446744073709551615 fits only an unsigned 64-bit integer
    // and must be reported unchanged.
    const struct {
        std::string text;
        // Only the start of the message, so that the JSON library's own wording after "not JSON: "
        // is left open.
        std::string message;
    } cases[] = {
        {"", "r.json: not JSON: "},
        {"{\"version\":1", "r.json: not JSON: "},
        {"[1,2]", "r.json: the document: expected an object, found an array"},
        {damaged("\"version\":1", "\"version\":2"), "r.json: version: 2 is not within 1 to 1"},
        {damaged("\"seed\":4294967295", "\"seed\":1e300"),
         "r.json: seed: expected a whole number, found a number with a fraction or exponent"},
        {damaged("\"seed\":4294967295", "\"seed\":1e400"), "r.json: not JSON: "},
        {damaged("\"seed\":4294967295", "\"seed\":4294967296"),
         "r.json: seed: 4294967296 is not within 0 to 4294967295"},
        {damaged("\"seed\":4294967295", "\"seed\":18446744073709551615"),
         "r.json: seed: 18446744073709551615 is not within"},
        {damaged("\"seed\":4294967295", "\"seed\":-1"), "r.json: seed: -1 is not within"},
        {damaged("\"turns\":30,", ""), "r.json: turns: missing"},
        {damaged("\"map\":\"maps/p2.map\"", "\"map\":7"),
         "r.json: map: expected a string, found a number"},
        {damaged("\"game\":3", "\"game\":0"), "r.json: game: 0 is not within 1 to"},
        {damaged(",\"game\":3", ""), "r.json: game: missing"},
        {players + "\"players\":[]}", "r.json: players: 0 seats, expected 2 to 10"},
        {players + "\"players\":{}}", "r.json: players: expected an array, found an object"},
        {players + "\"players\":[1,2]}", "r.json: players[0]: expected an object, found a number"},
        {damaged("\"score\":3", "\"score\":\"lots\""),
         "r.json: players[0].score: expected a whole number, found a string"},
        {damaged("\"rank\":1", "\"rank\":-5"), "r.json: players[0].rank: -5 is not within 1 to 2"},
        {damaged("\"rank\":2", "\"rank\":1000000000"),
         "r.json: players[1].rank: 1000000000 is not within 1 to 2"},
        {damaged("\"seat\":1", "\"seat\":0"), "r.json: players[1].seat: 0 is not within 1 to 1"},
        {damaged("\"status\":\"timeout\"", "\"status\":\"asleep\""),
         "r.json: players[1].status: unknown status \"asleep\""},
        {damaged("\"left_turn\":12", "\"left_turn\":31"),
         "r.json: players[1].left_turn: 31 is not within 0 to 30"},
        {damaged("\"max_us\":9000", "\"max_us\":-9000"), "r.json: players[0].max_us: -9000"},
        {damaged("\"ignored_orders\":0", "\"ignored_orders\":null"),
         "r.json: players[0].ignored_orders: expected a whole number, found a null"},
    };
    for (const auto& bad : cases) {
        try {
            parse_result_json(bad.text, "r.json");
            // Reached only when nothing was thrown. It records the failure without ending the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << bad.text;
        } catch (const std::runtime_error& error) {
            // With position 0, rfind can match only at the very start: it gives 0 if the message
            // begins with the expected text and npos otherwise.
            EXPECT_EQ(std::string(error.what()).rfind(bad.message, 0), 0u)
                << "message: " << error.what() << "\nexpected to start with: " << bad.message;
        }
    }
}

} // namespace
} // namespace arena::test
