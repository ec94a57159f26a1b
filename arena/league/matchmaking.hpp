#pragma once

// Which game a league plays next: the one that teaches the most. The bot
// whose rating is least certain holds the first seat (a new bot, with no
// games, before any other, until its interval is no wider than the rest),
// the other seats go to the bots whose difference from those already chosen
// is least certain, and the map and the seats are the ones each bot has had
// least, so that every bot meets every map and seat about equally.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "rating/ratings.hpp"

namespace arena {

// The latest fit, as the choice of games reads it.
struct FitView {
    // The fit's player of each bot that has played.
    std::map<std::int64_t, std::size_t> player;
    RatingFit fit;
    // Each bot's games in the fit.
    std::map<std::int64_t, int> games;
};

struct GameChoice {
    std::size_t map = 0;
    // Bot ids by seat.
    std::vector<std::int64_t> seats;
};

class Matchmaker {
public:
    // The number of players of each map of the league.
    explicit Matchmaker(std::vector<int> map_players);

    // The bots that may play: neither retired nor suspended.
    void set_active(std::vector<std::int64_t> bots) { active_ = std::move(bots); }
    // A game started (or recorded by another runner); uncounted when it was
    // given up without a result.
    void count(const GameChoice& game, int sign = 1);
    void set_fit(std::shared_ptr<const FitView> fit) { fit_ = std::move(fit); }

    // The next game, or nothing while fewer than two bots may play.
    std::optional<GameChoice> choose() const;

    int games_of(std::int64_t bot) const;

private:
    double variance(std::int64_t bot) const;
    double difference_variance(std::int64_t a, std::int64_t b) const;
    double shrink(std::int64_t bot) const;
    std::size_t map_for(std::int64_t anchor) const;
    std::vector<std::int64_t> seats_for(std::size_t map,
                                        const std::vector<std::int64_t>& bots) const;

    std::vector<int> map_players_;
    std::vector<std::int64_t> active_;
    std::vector<int> map_games_;
    std::map<std::int64_t, int> games_;
    // [bot][map][seat]: how often the bot held that seat.
    std::map<std::int64_t, std::vector<std::vector<int>>> seats_;
    std::shared_ptr<const FitView> fit_;
};

} // namespace arena
