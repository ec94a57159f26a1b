// The sample bots' reading of the settings and turn blocks, and what they
// refuse.

#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "protocol.hpp"

namespace bots {
namespace {

const char* const kSettings = "turn 0\n"
                              "loadtime 3000\n"
                              "turntime 500\n"
                              "rows 24\n"
                              "cols 36\n"
                              "turns 500\n"
                              "viewradius2 77\n"
                              "attackradius2 5\n"
                              "spawnradius2 1\n"
                              "player_seed 18446744073709551615\n"
                              "ready\n";

// Feeds a text to a reader and keeps its complaints. Members are built in the order they are
// declared, so in and errors must stay above reader, which is constructed from them.
struct Session {
    explicit Session(const std::string& text) : in(text), reader(in, errors) {}
    std::istringstream in;
    std::ostringstream errors;
    ProtocolReader reader;
};

TEST(ProtocolReader, ReadsSettingsTurnsAndTheEndBlock) {
    // The food line has a double space, a tab and a carriage return, and a blank line comes before
    // go. All of it must be read without a complaint.
    Session session(std::string(kSettings) + "turn 1\n"
                                             "w 0 0\n"
                                             "f  3\t4\r\n"
                                             "h 5 6 0\n"
                                             "a 7 8 1\n"
                                             "a 7 9 0\n"
                                             "d 9 10 2\n"
                                             "\n"
                                             "go\n"
                                             "end\n"
                                             "players 3\n"
                                             "score 4 -1 2\n"
                                             "a 1 2 0\n"
                                             "go\n");

    // Each call to next() consumes one block, so the calls in this test must follow the order of
    // the text.
    const Block settings = session.reader.next();
    ASSERT_EQ(settings.kind, Block::Kind::Settings);
    EXPECT_EQ(settings.turn, 0);
    EXPECT_EQ(settings.settings.loadtime, 3000);
    EXPECT_EQ(settings.settings.turntime, 500);
    EXPECT_EQ(settings.settings.rows, 24);
    EXPECT_EQ(settings.settings.cols, 36);
    EXPECT_EQ(settings.settings.turns, 500);
    EXPECT_EQ(settings.settings.viewradius2, 77);
    EXPECT_EQ(settings.settings.attackradius2, 5);
    EXPECT_EQ(settings.settings.spawnradius2, 1);
    // This value does not fit in a signed 64-bit integer, so the seed has to be parsed as
    // unsigned.
    EXPECT_EQ(settings.settings.player_seed, 18446744073709551615u);

    const Block turn = session.reader.next();
    ASSERT_EQ(turn.kind, Block::Kind::Turn);
    EXPECT_EQ(turn.turn, 1);
    EXPECT_EQ(turn.view.water, (std::vector<Cell>{{0, 0}}));
    EXPECT_EQ(turn.view.food, (std::vector<Cell>{{3, 4}}));
    EXPECT_EQ(turn.view.hills, (std::vector<Owned>{{{5, 6}, 0}}));
    // Ants of all players share one list in the order of the input, with the enemy first here.
    EXPECT_EQ(turn.view.ants, (std::vector<Owned>{{{7, 8}, 1}, {{7, 9}, 0}}));
    EXPECT_EQ(turn.view.dead, (std::vector<Owned>{{{9, 10}, 2}}));

    const Block end = session.reader.next();
    ASSERT_EQ(end.kind, Block::Kind::End);
    EXPECT_EQ(end.players, 3);
    // Scores may be negative, unlike the player numbers and coordinates, for which the next test
    // expects a refusal.
    EXPECT_EQ(end.scores, (std::vector<std::int64_t>{4, -1, 2}));
    EXPECT_EQ(end.view.ants, (std::vector<Owned>{{{1, 2}, 0}}));

    // The end block is not the last answer: one more call reports that the input is used up.
    EXPECT_EQ(session.reader.next().kind, Block::Kind::EndOfInput);
    EXPECT_EQ(session.errors.str(), "");
}

TEST(ProtocolReader, ReportsBadLinesWithTheirNumberAndKeepsTheRest) {
    // Line 12 is `turn 1`; each bad line follows, one per line.
    const char* const bad_lines[] = {
        "a 1",       "w x 2",   "a 24 0 0", "f 0 36",    "h 1 1 -1",
        "a 1 2 0 9", "bogus 3", "rows",     "score 1 x", "f -1 0",
    };
    std::string text = std::string(kSettings) + "turn 1\n";
    for (const char* line : bad_lines) {
        text += std::string(line) + "\n";
    }
    // A good line after the bad ones shows that the reader carries on within the same turn.
    text += "a 2 3 0\ngo\n";
    Session session(text);
    // The settings block must be taken first. It also gives the reader the map size by which "a 24
    // 0 0" and "f 0 36" are just out of range, as rows run to 23 and columns to 35.
    session.reader.next();

    const Block turn = session.reader.next();
    ASSERT_EQ(turn.kind, Block::Kind::Turn);
    // Only the good ant remains. "a 1 2 0 9" is dropped whole because of its extra field, not cut
    // down to a valid ant.
    EXPECT_EQ(turn.view.ants, (std::vector<Owned>{{{2, 3}, 0}}));
    EXPECT_TRUE(turn.view.water.empty());
    EXPECT_TRUE(turn.view.food.empty());
    EXPECT_TRUE(turn.view.hills.empty());

    std::istringstream errors(session.errors.str());
    std::string message;
    // Eleven settings lines and `turn 1` come first, so the first bad line is number 13 and the
    // tenth is 22.
    int line_number = 13;
    for (const char* line : bad_lines) {
        ASSERT_TRUE(std::getline(errors, message)) << line;
        const std::string where = "stdin:" + std::to_string(line_number++) + ": ";
        const std::string quoted = "'" + std::string(line) + "'";
        // Only the start and the end of a message are fixed, as in "stdin:13: " and "'a 1'". The
        // wording between them is free to change.
        EXPECT_EQ(message.substr(0, where.size()), where) << message;
        EXPECT_TRUE(message.ends_with(quoted)) << message;
    }
    // No message may be left over, so each bad line gives exactly one and the good lines give
    // none.
    EXPECT_FALSE(std::getline(errors, message)) << message;
}

TEST(ProtocolReader, RefusesMapsItCannotHold) {
    // No rows, no cols line at all, and too many columns. Such settings raise an exception, while
    // a bad line within a turn is only reported and skipped.
    for (const char* size : {"rows 0\ncols 5\n", "rows 5\n", "rows 5\ncols 4096\n"}) {
        Session session(std::string("turn 0\n") + size + "ready\n");
        EXPECT_THROW(session.reader.next(), ProtocolError) << size;
    }
}

TEST(ProtocolReader, InputEndingInsideABlockEndsTheGame) {
    Session session(std::string(kSettings) + "turn 1\na 1 1 0\n");
    EXPECT_EQ(session.reader.next().kind, Block::Kind::Settings);
    // The turn has an ant but no go. The unfinished block is not handed out as a Turn, so a bot
    // does not act on half a view.
    EXPECT_EQ(session.reader.next().kind, Block::Kind::EndOfInput);
}

} // namespace
} // namespace bots
