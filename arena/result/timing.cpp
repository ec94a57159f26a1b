// Close answers of a game, and the loaded machine's warning.
#include "result/timing.hpp"

#include <utility>

#include "util/format_text.hpp"

namespace arena {

namespace {

// Rounds to whole milliseconds for display only: 468400 microseconds print as "468 ms". Closeness
// is judged on the unrounded values.
std::string milliseconds(Micros duration) {
    return format_text("%.0f ms", static_cast<double>(duration.count()) / 1000.0);
}

// A limit of zero makes no answer close. With a limit of 500 ms, answers from 450 ms on are close,
// the boundary included.
bool is_close(Micros answer, Micros limit) {
    return limit > Micros::zero() &&
           static_cast<double>(answer.count()) >= kCloseShare * static_cast<double>(limit.count());
}

// The player's answer that came nearest to its limit, as "468 ms of 500 ms at
// turn 12", or from a result read back, which keeps only the slowest answer
// of turns 1 and later, "slowest 468 ms of 500 ms"; nothing when none came
// within the close share.
std::optional<std::string> closest_answer(const PlayerResult& player, const Settings& settings) {
    const Micros turn_limit = std::chrono::milliseconds(settings.turntime_ms);
    // Without answers turn by turn only the slowest one is left to judge. It belongs to turns 1
    // and later, so it is held against the turn time and no turn can be named.
    if (player.answer_us.empty()) {
        if (player.max_us && is_close(*player.max_us, turn_limit)) {
            return "slowest " + milliseconds(*player.max_us) + " of " + milliseconds(turn_limit);
        }
        return std::nullopt;
    }
    // Starting at the close share makes it the threshold as well as the first value to beat.
    // Shares are compared, not durations: 468 ms of 500 ms (0.936) wins over 2700 ms of 3000 ms
    // (0.9).
    double nearest = kCloseShare;
    std::optional<std::string> line;
    for (std::size_t turn = 0; turn < player.answer_us.size(); ++turn) {
        const Micros limit =
            std::chrono::milliseconds(turn == 0 ? settings.loadtime_ms : settings.turntime_ms);
        const std::optional<Micros>& answer = player.answer_us[turn];
        // A turn without an answer has nothing to compare, and a limit of zero must be skipped
        // before the division below.
        if (!answer || limit <= Micros::zero()) {
            continue;
        }
        const double share =
            static_cast<double>(answer->count()) / static_cast<double>(limit.count());
        // On equal shares the later turn replaces the earlier one.
        if (share >= nearest) {
            nearest = share;
            line = milliseconds(*answer) + " of " + milliseconds(limit) + " at turn " +
                   std::to_string(turn);
        }
    }
    return line;
}

} // namespace

std::vector<std::string> close_answers(const GameResult& result, const Settings& settings) {
    std::vector<std::string> lines;
    if (settings.no_timeout) {
        return lines;
    }
    for (std::size_t seat = 0; seat < result.players.size(); ++seat) {
        const PlayerResult& player = result.players[seat];
        const std::string who = std::to_string(seat) + " " + player.name + ": ";
        // The timeout is tested first, so a player who timed out gets this one line and its other
        // close answers are not mentioned.
        if (player.status == BotStatus::timeout) {
            lines.push_back(who + "timed out at turn " +
                            std::to_string(player.left_turn.value_or(0)));
        } else if (const std::optional<std::string> answer = closest_answer(player, settings)) {
            lines.push_back(who + *answer);
        }
    }
    return lines;
}

// Only games with at least one close answer are counted, so the total in lines() is of such games
// and not of all games added.
void CloseAnswers::add(const std::string& game, const GameResult& result,
                       const Settings& settings) {
    const std::vector<std::string> lines = close_answers(result, settings);
    if (lines.empty()) {
        return;
    }
    // The counter goes up before the comparison, so games 1 to 3 are named with all their lines
    // and from the fourth on only the count grows.
    if (++games_ <= kNamedGames) {
        for (const std::string& line : lines) {
            std::string named = game;
            named.append(", ").append(line);
            named_.push_back(std::move(named));
        }
    }
}

std::vector<std::string> CloseAnswers::lines() const {
    std::vector<std::string> lines = named_;
    // With ten games counted, three are named and the last line speaks of 7 more.
    if (games_ > kNamedGames) {
        lines.push_back("and in " + std::to_string(games_ - kNamedGames) + " more games");
    }
    return lines;
}

std::optional<std::string> loaded_machine_warning(const MachineLoad& load,
                                                  const std::vector<std::string>& close,
                                                  const std::string& advice) {
    if (!load.loaded() || close.empty()) {
        return std::nullopt;
    }
    std::string list;
    for (const std::string& line : close) {
        // The separator is put before each line but the first, so the list neither starts nor ends
        // with "; ".
        list += (list.empty() ? "" : "; ") + line;
    }
    // The 10% in this text is kCloseShare seen from the other side; the two have to change
    // together.
    return "warning: the machine is loaded (load average " +
           format_text("%.1f", load.load_average) + " on " + std::to_string(load.cores) +
           " cores) and answers came within 10% of their time limit (" + list +
           "): the load may have slowed the bots; " + advice;
}

} // namespace arena
