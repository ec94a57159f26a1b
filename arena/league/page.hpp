#pragma once

// The league's page, served by the watch server beside the games' own pages:
// the table (/), each bot's page (/bot/NAME) with its rating over time, its
// results against every other bot and its recent games linking to their
// replays, the games being played now linking to their live pages, and the
// JSON they are drawn from (/league.json as `show --json` prints it,
// /playing.json, /bot-data/NAME).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "league/league.hpp"
#include "watch/server.hpp"

namespace arena {

std::string_view league_page_html();

class LeaguePages {
public:
    explicit LeaguePages(League league);

    std::optional<HttpReply> answer(const RequestPath& path);
    // A watch server on port that shows the league's games and pages.
    std::unique_ptr<WatchServer> server(int port);

    std::string league_json();
    std::string playing_json();
    // Nothing for a bot the league does not have.
    std::optional<std::string> bot_json(const std::string& name);

private:
    // The server answers on many threads; the connection serves one at a time.
    std::mutex mutex_;
    League league_;
};

} // namespace arena
