// The sample bots' game loop: every block answered, the end block and the
// end of input, and input that makes the game unplayable.

#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "runner.hpp"

namespace bots {
namespace {

// Steps every own ant north, so the test sees the orders pass through.
class NorthBot final : public Bot {
public:
    void start(const MapMemory&) override { ++starts; }
    void play_turn(const MapMemory& map, OrderBook& orders) override {
        for (int ant : map.own_ants()) {
            orders.move(ant, Direction::North);
        }
    }
    int starts = 0;
};

struct Outcome {
    int status;
    std::string out;
    std::string errors;
};

Outcome play(const std::string& input) {
    NorthBot bot;
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream errors;
    const int status = run_bot(bot, in, out, errors);
    return {status, out.str(), errors.str()};
}

const std::string kSettings = "turn 0\nrows 4\ncols 4\nready\n";

TEST(RunBot, AnswersEveryBlockAndStopsAtTheEnd) {
    const Outcome outcome =
        play(kSettings + "turn 1\na 1 1 0\na 3 3 1\ngo\n" + "turn 2\na 0 1 0\ngo\n" +
             "end\nplayers 2\nscore 1 0\na 3 1 0\ngo\n" + "turn 3\ngo\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "go\no 1 1 n\ngo\no 0 1 n\ngo\n");
    EXPECT_EQ(outcome.errors, "");
}

TEST(RunBot, EndOfInputEndsTheGameQuietly) {
    const Outcome outcome = play(kSettings + "turn 1\na 1 1 0\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "go\n");
}

TEST(RunBot, UnplayableInputStopsWithAReason) {
    struct Case {
        const char* input;
        const char* reason;
    };
    const Case cases[] = {
        {"turn 1\na 1 1 0\ngo\n", "turn 1 came before the settings"},
        {"turn 0\nrows 4\ncols 0\nready\n",
         "stdin:4: the settings give cols 0, expected 1 to 2048"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = play(c.input);
        EXPECT_EQ(outcome.status, 2) << c.input;
        EXPECT_NE(outcome.errors.find(c.reason), std::string::npos) << outcome.errors;
    }
}

} // namespace
} // namespace bots
