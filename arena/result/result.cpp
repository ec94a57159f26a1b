// The result of a game; see result.hpp.

#include "result/result.hpp"

#include <limits>
#include <utility>

namespace arena {

namespace {

// Higher is better: the score first, then how long the player stayed.
std::pair<int, int> standing(const PlayerResult& player) {
    // Pairs compare by their first part, then their second. A player that stayed gets the largest
    // int: (5, max) beats (5, 80), which beats (5, 30), which beats (4, max).
    return {player.score, player.left_turn.value_or(std::numeric_limits<int>::max())};
}

// The first bytes of a line, cut before a character they would split.
std::string kept_part(std::string_view line) {
    // The line must be longer than the limit, since the byte just past the kept part is read. If a
    // two-byte character fills bytes 199 and 200, 199 bytes are kept.
    std::size_t length = kIgnoredLineKept;
    while (length > 0 && (static_cast<unsigned char>(line[length]) & 0xC0) == 0x80) {
        --length;
    }
    return std::string(line.substr(0, length));
}

} // namespace

void record_ignored(std::vector<IgnoredOrder>& ignored, int turn, std::string_view line, bool cut,
                    std::string reason) {
    int kept = 0;
    // Walking from the back sees only this turn's entries, as long as orders are added in turn
    // order.
    for (auto it = ignored.rbegin(); it != ignored.rend() && it->turn == turn; ++it) {
        if (it->left_out > 0) {
            ++it->left_out;
            return;
        }
        ++kept;
    }
    if (kept >= kIgnoredKeptPerTurn || ignored.size() >= kIgnoredKeptPerGame) {
        // A turn's 21st order starts its mark at 1, and the 22nd raises it to 2.
        ignored.push_back({turn, "", "", 1});
        return;
    }
    IgnoredOrder order{turn, std::string(line), std::move(reason), 0};
    if (line.size() > kIgnoredLineKept) {
        order.line = kept_part(line);
        cut = true;
    }
    if (cut) {
        order.line += " [cut]";
    }
    ignored.push_back(std::move(order));
}

// Once this has set a mark, record_ignored only counts further orders of that turn.
void record_ignored_unread(std::vector<IgnoredOrder>& ignored, int turn, int count) {
    for (auto it = ignored.rbegin(); it != ignored.rend() && it->turn == turn; ++it) {
        if (it->left_out > 0) {
            it->left_out += count;
            return;
        }
    }
    ignored.push_back({turn, "", "", count});
}

bool any_bot_left(const GameResult& result) {
    for (const PlayerResult& player : result.players) {
        if (left_the_game(player.status)) {
            return true;
        }
    }
    return false;
}

std::vector<int> ranks_of(const std::vector<PlayerResult>& players) {
    std::vector<int> ranks(players.size(), 1);
    for (std::size_t p = 0; p < players.size(); ++p) {
        for (const PlayerResult& other : players) {
            // A rank is one more than the number of players strictly better: scores 4, 9, 9, 2
            // with nobody gone give 3, 1, 1, 4.
            if (standing(other) > standing(players[p])) {
                ++ranks[p];
            }
        }
    }
    return ranks;
}

} // namespace arena
