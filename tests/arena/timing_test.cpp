// Answers close to their time limit, and the warning on a loaded machine.
#include <gtest/gtest.h>

#include "result/timing.hpp"

namespace arena::test {
namespace {

// The first entry of answers is the time taken to load and entry t the answer at turn t; nullopt
// stands for no answer. Status, left_turn and max_us keep their defaults until a test sets them.
PlayerResult player(const std::string& name, std::vector<std::optional<Micros>> answers) {
    PlayerResult result;
    result.name = name;
    result.answer_us = std::move(answers);
    return result;
}

// Seat 0 gets no line: 899 of 1000 ms is 89.9% and 449 of 500 ms is 89.8%, both just under nine
// tenths. The number before each name is the seat.
TEST(ArenaTiming, AnswersWithinATenthOfTheirLimitAreNamed) {
    Settings settings;
    settings.loadtime_ms = 1000;
    settings.turntime_ms = 500;
    const auto ms = [](int count) {
        return std::optional<Micros>(std::chrono::milliseconds(count));
    };
    PlayerResult timed_out = player("late", {ms(10), std::nullopt});
    timed_out.status = BotStatus::timeout;
    timed_out.left_turn = 1;
    // With only the slowest time known, the line can name no turn: 460 of 500 ms is 92%.
    PlayerResult read_back = player("kept", {});
    read_back.max_us = ms(460);
    GameResult result;
    result.players = {
        player("quick", {ms(899), ms(449), ms(1)}),
        // The nearest of its answers: 95% at turn 2 beats 90% at the load.
        player("slow", {ms(900), ms(450), ms(475)}),
        timed_out,
        read_back,
    };
    const std::vector<std::string> expected = {"1 slow: 475 ms of 500 ms at turn 2",
                                               "2 late: timed out at turn 1",
                                               "3 kept: slowest 460 ms of 500 ms"};
    EXPECT_EQ(close_answers(result, settings), expected);
    // With no limit in force nothing can be close to it, so the same result gives no lines.
    settings.no_timeout = true;
    EXPECT_TRUE(close_answers(result, settings).empty());

    const std::vector<std::string> close = {"0 slow: 475 ms of 500 ms at turn 2"};
    EXPECT_EQ(loaded_machine_warning({20.5, 15}, close, "play fewer games at once"),
              "warning: the machine is loaded (load average 20.5 on 15 cores) and answers came "
              "within 10% of their time limit (0 slow: 475 ms of 500 ms at turn 2): the load "
              "may have slowed the bots; play fewer games at once");
    // The warning needs both a load above the number of cores and at least one close answer: 15.0
    // on 15 cores is not loaded.
    EXPECT_FALSE(loaded_machine_warning({15.0, 15}, close, "x"));
    EXPECT_FALSE(loaded_machine_warning({20.5, 15}, {}, "x"));
}

TEST(ArenaTiming, ManyGamesNameTheFirstFew) {
    Settings settings;
    settings.turntime_ms = 100;
    GameResult slow;
    slow.players = {player("a", {std::nullopt, Micros(99'000)})};
    GameResult quick;
    quick.players = {player("b", {std::nullopt, Micros(1'000)})};
    CloseAnswers close;
    // Five of the six games are slow, at 99 of 100 ms. Games 1, 3 and 4 are named, and games 5 and
    // 6 are only counted.
    for (int game = 1; game <= 6; ++game) {
        close.add("game " + std::to_string(game), game == 2 ? quick : slow, settings);
    }
    const std::vector<std::string> expected = {
        "game 1, 0 a: 99 ms of 100 ms at turn 1", "game 3, 0 a: 99 ms of 100 ms at turn 1",
        "game 4, 0 a: 99 ms of 100 ms at turn 1", "and in 2 more games"};
    EXPECT_EQ(close.lines(), expected);
}

} // namespace
} // namespace arena::test
