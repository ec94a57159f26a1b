// The league's page and its JSON; see page.hpp.

#include "league/page.hpp"

#include <nlohmann/json.hpp>

#include "league/standings.hpp"

namespace arena {

namespace {

using Json = nlohmann::ordered_json;

// The most games asked of the store for one bot's page.
constexpr int kRecentGames = 20;

HttpAnswer json_answer(std::string body) {
    HttpAnswer answer;
    answer.type = "application/json";
    answer.body = std::move(body);
    return answer;
}

std::string dumped(const Json& json) {
    // The -1 prints everything on one line. Bytes that are not valid UTF-8 are replaced; with the
    // default handler a single such byte in a name or a reason would make dump throw and cost the
    // whole answer.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The address of a game's folder below the served games/ folder.
std::string game_page(const std::string& folder) {
    // Folders are kept relative to the league's folder, while the server's root is its games
    // folder. So games/12 becomes /12/, and a folder without that prefix only gains the slashes.
    const std::string prefix = "games/";
    return "/" + (folder.rfind(prefix, 0) == 0 ? folder.substr(prefix.size()) : folder) + "/";
}

// Every bot's name by its id.
using BotNames = std::map<std::int64_t, std::string>;

// An id without a name gives an empty string, so a record of such a bot still shows in the JSON.
std::string name_of(const BotNames& names, std::int64_t bot) {
    const auto found = names.find(bot);
    return found == names.end() ? std::string() : found->second;
}

// What a bot's page shows of the bot itself.
Json bot_fields(const LeagueBot& bot) {
    // A bot without a fitted rating or without games gets null for rating and interval, which
    // keeps it apart from a bot rated 0.
    const bool rated = bot.rating && bot.games > 0;
    return {{"name", bot.name},
            {"state", bot_state(bot)},
            {"reason", bot.suspended.empty() ? Json(nullptr) : Json(bot.suspended)},
            {"rating", rated ? Json(bot.rating->elo) : Json(nullptr)},
            {"interval", rated ? Json(bot.rating->interval) : Json(nullptr)},
            {"games", bot.games},
            {"wins", bot.wins},
            {"added", local_time(bot.added_ms)},
            {"fingerprint", bot.fingerprint},
            {"bot", bot.given}};
}

// The bot's rating after each of its refits.
Json history_json(const std::vector<RatingPoint>& points) {
    // Made an array from the start, so a bot without refits gives [] and not null. The same holds
    // for the other lists here.
    Json history = Json::array();
    for (const RatingPoint& point : points) {
        history.push_back({{"league_games", point.league_games},
                           {"bot_games", point.bot_games},
                           {"at", local_time(point.at_ms)},
                           {"rating", point.rating.elo},
                           {"interval", point.rating.interval}});
    }
    return history;
}

// The bot's record against each bot it has met.
Json against_json(LeagueStore& store, std::int64_t bot, const BotNames& names) {
    Json against = Json::array();
    const auto pairs = store.pairs();
    // The store gives the pairs of all bots at once and only this bot's row is used. A bot that
    // has met nobody has no row and gets an empty list.
    if (const auto row = pairs.find(bot); row != pairs.end()) {
        for (const auto& [other, record] : row->second) {
            against.push_back({{"name", name_of(names, other)},
                               {"points", record.points},
                               {"meetings", record.meetings}});
        }
    }
    return against;
}

// The bot's last games, each linked to its replay where the league kept one.
Json recent_json(const std::vector<BotGame>& games, const BotNames& names,
                 const std::filesystem::path& league_folder) {
    Json recent = Json::array();
    for (const BotGame& game : games) {
        Json seats = Json::array();
        for (const BotGame::Seat& seat : game.seats) {
            seats.push_back({{"name", name_of(names, seat.bot)},
                             {"rank", seat.rank},
                             {"score", seat.score},
                             {"status", seat.status}});
        }
        // With an error code the check does not throw: a folder that cannot be looked at counts as
        // one without a replay, and the link is null.
        std::error_code error;
        const bool replay =
            std::filesystem::exists(league_folder / game.folder / "replay.html", error);
        recent.push_back(
            {{"game", game.id},
             {"finished", local_time(game.finished_ms)},
             {"turns", game.turns},
             {"seats", seats},
             {"replay", replay ? Json(game_page(game.folder) + "replay.html") : Json(nullptr)}});
    }
    return recent;
}

} // namespace

LeaguePages::LeaguePages(League league) : league_(std::move(league)) {}

// Takes the mutex for the whole read, as playing_json and bot_json do. Since a std::mutex cannot
// be taken twice by one thread, these three must not call each other, and answer calls them
// without holding it.
std::string LeaguePages::league_json() {
    std::lock_guard lock(mutex_);
    return standings_json(read_standings(league_, false, false));
}

std::string LeaguePages::playing_json() {
    std::lock_guard lock(mutex_);
    std::map<std::int64_t, std::string> names;
    for (const LeagueBot& bot : league_.store().bots()) {
        names[bot.id] = bot.name;
    }
    Json games = Json::array();
    for (const PlayingGame& game : league_.store().playing()) {
        Json bots = Json::array();
        for (const std::int64_t bot : game.seats) {
            // The map is local, so an unknown id merely adds an empty name to it.
            bots.push_back(names[bot]);
        }
        games.push_back({{"game", game.id},
                         {"page", game_page(game.folder)},
                         {"bots", bots},
                         {"started", local_time(game.started_ms)},
                         {"runner", game.runner}});
    }
    return dumped({{"games", games}});
}

// The lock covers the bot, the names and its games, so no other request uses the connection
// between these reads. An unknown name returns before any of the larger queries.
std::optional<std::string> LeaguePages::bot_json(const std::string& name) {
    std::lock_guard lock(mutex_);
    LeagueStore& store = league_.store();
    const std::optional<LeagueBot> bot = store.bot_named(name);
    if (!bot) {
        return std::nullopt;
    }
    BotNames names;
    for (const LeagueBot& other : store.bots()) {
        names[other.id] = other.name;
    }
    Json json = bot_fields(*bot);
    json["history"] = history_json(store.rating_points(bot->id));
    json["against"] = against_json(store, bot->id, names);
    json["recent"] =
        recent_json(store.recent_games(bot->id, kRecentGames), names, league_.folder());
    return dumped(json);
}

// Returns an answer for the league's own paths and nothing for the rest, which leaves them to the
// caller. A path that names a folder matches only when it is the root.
std::optional<HttpReply> LeaguePages::answer(const RequestPath& path) {
    const auto& names = path.names;
    const bool file = !path.folder;
    // The table and every bot's page are the same HTML, and the name in /bot/NAME is not checked
    // here. An unknown bot shows up only when /bot-data/NAME answers 404.
    if (names.empty() || (names.size() == 2 && names[0] == "bot" && file)) {
        // Built once, at the first request, which the language makes safe between threads. Later
        // answers share the one string instead of copying it.
        static const auto page = std::make_shared<const std::string>(league_page_html());
        HttpAnswer answer;
        answer.type = "text/html; charset=utf-8";
        answer.body = page;
        return answer;
    }
    if (names.size() == 1 && file && names[0] == "league.json") {
        return json_answer(league_json());
    }
    if (names.size() == 1 && file && names[0] == "playing.json") {
        return json_answer(playing_json());
    }
    if (names.size() == 2 && file && names[0] == "bot-data") {
        if (std::optional<std::string> json = bot_json(names[1])) {
            return json_answer(std::move(*json));
        }
        return HttpAnswer::text(404, "no such bot in the league");
    }
    return std::nullopt;
}

std::unique_ptr<WatchServer> LeaguePages::server(int port) {
    WatchOptions options;
    options.root = league_.folder() / "games";
    options.games = true;
    options.port = port;
    auto server = std::make_unique<WatchServer>(std::move(options));
    // The handler keeps a bare pointer to this object, so the LeaguePages must outlive the server
    // it returned.
    server->set_pages([this](const HttpRequest&, const RequestPath& path) {
        // A failing store or a folder that cannot be read becomes a 500 for this request, and the
        // exception does not reach the server's thread.
        try {
            return answer(path);
        } catch (const std::exception& error) {
            return std::optional<HttpReply>(HttpAnswer::text(500, error.what()));
        }
    });
    return server;
}

} // namespace arena
