#pragma once

// Answers that came close to their time limit, and the warning that they may
// say more about a loaded machine than about the bots.

#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "result/result.hpp"
#include "util/machine_load.hpp"

namespace arena {

// An answer is close when it took at least this share of its time limit.
inline constexpr double kCloseShare = 0.9;

// For each player whose slowest answer came within a tenth of its time limit
// (the load time at turn 0, the turn time later), or who timed out, one line:
// "0 mybot: 468 ms of 500 ms at turn 12", "1 slow: timed out at turn 3" (for
// a result read back from result.json, which keeps only the slowest answer:
// "0 mybot: slowest 468 ms of 500 ms"). None when the game had no time limits.
std::vector<std::string> close_answers(const GameResult& result, const Settings& settings);

// The close answers of many games, the first few games named: "game 12, 0
// mybot: slowest 468 ms of 500 ms", …, "and in 7 more games".
class CloseAnswers {
public:
    void add(const std::string& game, const GameResult& result, const Settings& settings);
    std::vector<std::string> lines() const;

private:
    static constexpr int kNamedGames = 3;
    std::vector<std::string> named_;
    int games_ = 0;
};

// On a loaded machine, a warning that names the close answers and what to do
// about them (advice: "play fewer games at once"); nothing when the machine is
// not loaded or no answer came close.
std::optional<std::string> loaded_machine_warning(const MachineLoad& load,
                                                  const std::vector<std::string>& close,
                                                  const std::string& advice);

} // namespace arena
