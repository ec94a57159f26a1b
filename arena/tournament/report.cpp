// tournament.json and the lines on departed bots; see report.hpp.

#include "tournament/report.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "util/error.hpp"
#include "util/files.hpp"
#include "util/json_fields.hpp"

namespace arena {

namespace {

using Json = nlohmann::ordered_json;

// Turns the state of a tournament into text, as one JSON document and as plain lines for a reader.
// write_tournament_json asks the collection for its plan account, has tournament_json assemble the
// document from the plan's fields or the counted games plus the table and the pairs, and stores it
// in the plan's folder when there is an account; the text is returned either way. departures_text
// and account_report stand apart from that path and hand their lines back to the caller. Nothing
// is kept between calls, and the lists of failed or abandoned games stop at 20 entries followed by
// a count of the rest.
const char* state_name(PlannedState state) {
    switch (state) {
    case PlannedState::done:
        return "done";
    case PlannedState::failed:
        return "failed";
    case PlannedState::missing:
        return "missing";
    }
    // Reached for a value outside the three cases, so that the function returns a valid string for
    // whatever it is given.
    return "missing";
}

using json::number_or_null;

Json plan_fields(const PlanAccount& account) {
    const TournamentPlan& plan = account.plan;
    Json maps = Json::array();
    for (const PlanMap& map : plan.maps) {
        maps.push_back({{"file", map.file}, {"players", map.players}, {"digest", map.digest}});
    }
    // planned_game works out a game's folder from the plan it gets, so it is given a copy that
    // carries the account's folder; the account's own plan is const and stays as it is.
    TournamentPlan here = plan;
    here.folder = account.folder;
    Json games = Json::array();
    for (const AccountedGame& game : account.games) {
        // A game with a result is listed where that result file lies, which need not be where the
        // plan would put it; without one, the planned folder is named.
        const std::filesystem::path folder =
            game.found ? game.found->file.parent_path() : planned_game(here, game.number).folder;
        Json entry = {{"game", game.number},
                      {"line", game.line},
                      {"folder", folder.string()},
                      {"state", state_name(game.state)}};
        // The key is left out when there is no reason, so a reader of the JSON must not count on
        // it.
        if (!game.reason.empty()) {
            entry["reason"] = game.reason;
        }
        games.push_back(std::move(entry));
    }
    return {{"id", plan.id},
            {"folder", account.folder.string()},
            {"games_planned", plan.games},
            {"chunk", plan.chunk},
            {"seed", plan.seed},
            {"settings", plan.settings},
            {"maps", maps},
            {"bots", plan.bots},
            {"games", games},
            {"lines_to_play", account.lines_to_play()}};
}

// The pointers are followed unchecked, so none may be null. The tournament and game keys appear
// just for results that carry a tournament.
Json counted_games(const std::vector<const FoundResult*>& counted) {
    Json games = Json::array();
    for (const FoundResult* found : counted) {
        Json entry = {{"folder", found->file.parent_path().string()}};
        if (found->result.tournament) {
            entry["tournament"] = found->result.tournament->id;
            entry["game"] = found->result.tournament->number;
        }
        games.push_back(std::move(entry));
    }
    return games;
}

Json table_of(const TournamentSummary& summary) {
    Json table = Json::array();
    for (const BotSummary& bot : summary.bots) {
        table.push_back({{"bot", bot.bot},
                         {"name", bot.name},
                         {"rating", bot.rating.elo},
                         {"interval", bot.rating.interval},
                         {"games", bot.games},
                         {"wins", bot.wins},
                         {"mean_rank", bot.mean_rank},
                         {"mean_score", bot.mean_score},
                         {"timeouts", bot.timeouts},
                         {"crashes", bot.crashes},
                         {"ignored_orders", bot.ignored_orders},
                         {"median_us", number_or_null(count_us(bot.median_us))},
                         {"max_us", number_or_null(count_us(bot.max_us))},
                         {"cpu_median_us", number_or_null(count_us(bot.cpu_median_us))}});
    }
    return table;
}

Json pairs_of(const TournamentSummary& summary) {
    Json pairs = Json::array();
    for (std::size_t a = 0; a < summary.bots.size(); ++a) {
        for (std::size_t b = 0; b < summary.bots.size(); ++b) {
            // The summary's pairs must have a row and a column for every bot, as they are indexed
            // by position. Both directions are visited, so two bots A and B can give two entries,
            // A against B and B against A, each with its own points.
            const PairRecord& record = summary.pairs[a][b];
            if (a != b && record.meetings > 0) {
                pairs.push_back({{"bot", summary.bots[a].bot},
                                 {"against", summary.bots[b].bot},
                                 {"points", record.points},
                                 {"meetings", record.meetings}});
            }
        }
    }
    return pairs;
}

} // namespace

std::string tournament_json(const PlanAccount* account,
                            const std::vector<const FoundResult*>& counted,
                            const TournamentSummary& summary) {
    // nlohmann reads a list of pairs that each begin with a string as an object, and the ordered
    // kind keeps the keys as they were added, so version comes first.
    Json document = {{"version", 1}};
    if (account) {
        // Both branches fill "games", but in different shapes: with a plan the entries carry
        // number, line and state, without one they carry the folder and perhaps the tournament.
        document.update(plan_fields(*account));
    } else {
        document["games"] = counted_games(counted);
    }
    document["games_counted"] = summary.games;
    document["ratings"] = "Elo, mean 0; interval: half the width of the 95% interval";
    document["table"] = table_of(summary);
    document["pairs"] = pairs_of(summary);
    // The -1 puts the document on one line, and false leaves UTF-8 unescaped. Folder names and
    // reasons may hold bytes that are not valid UTF-8; the replace handler writes a substitute
    // character for them, where the default handler would throw.
    return document.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace {

// "1 raider timeout: no go within 500 ms at turn 40 …", with the reason the
// game gave, which names the turn; without one, the turn. A player is named
// as the tables name it: by its name, unless another player of the game has
// the same one.
std::string departure_of(const GameResult& result, std::size_t seat) {
    const PlayerResult& player = result.players[seat];
    // The count includes the player itself, so 1 means that no other player shares the name. With
    // two players named raider, both are shown by their bot instead.
    const auto same =
        std::count_if(result.players.begin(), result.players.end(),
                      [&](const PlayerResult& other) { return other.name == player.name; });
    std::string text = std::to_string(seat) + " " +
                       (same == 1 && !player.name.empty() ? player.name : player.bot) + " " +
                       status_name(player.status);
    if (!player.reason.empty()) {
        return text + ": " + player.reason;
    }
    // With neither a reason nor a turn, the text ends at the status.
    return player.left_turn ? text + " at turn " + std::to_string(*player.left_turn) : text;
}

} // namespace

std::string departures_text(const std::vector<const FoundResult*>& games) {
    // A bot that crashes in every game of a long run would bury the table.
    constexpr int kNamed = 20;
    std::string lines;
    int left = 0;
    for (const FoundResult* game : games) {
        std::string who;
        for (std::size_t seat = 0; seat < game->result.players.size(); ++seat) {
            const PlayerResult& player = game->result.players[seat];
            if (left_the_game(player.status)) {
                who += (who.empty() ? "" : "; ") + departure_of(game->result, seat);
            }
        }
        // The increment runs just for games that somebody left, so left counts games and not bots,
        // and goes on past the limit. With 23 such games, 20 lines are written and the last line
        // says "and 3 more".
        if (!who.empty() && left++ < kNamed) {
            lines += "  " + game->file.parent_path().string() + ": " + who + "\n";
        }
    }
    if (left == 0) {
        return "";
    }
    if (left > kNamed) {
        lines += "  and " + std::to_string(left - kNamed) + " more\n";
    }
    return "games in which a bot left (" + std::to_string(left) + "):\n" + lines;
}

std::string write_tournament_json(const Collection& collection, const TournamentSummary& summary,
                                  std::vector<std::string>& problems) {
    const PlanAccount* account = collection.plan_account();
    std::string json = tournament_json(account, collection.counted, summary);
    if (account) {
        // A failed write costs the file but not the report: the reason joins problems and the JSON
        // is still returned.
        try {
            write_file_atomically(account->folder / "tournament.json", json);
        } catch (const Error& error) {
            problems.push_back(error.what());
        }
    }
    return json;
}

namespace {

// A lost machine can fail thousands of games: the first few are named.
constexpr int kFailuresNamed = 20;

// The failed games by number and line, the first of them with their reasons.
void report_failures(const PlanAccount& account, std::vector<std::string>& lines) {
    int named = 0;
    for (const AccountedGame& game : account.games) {
        // named rises for every failed game, also past the limit, so the difference below is
        // exact: 25 failures give 20 lines and "and 5 more failed games".
        if (game.state == PlannedState::failed && named++ < kFailuresNamed) {
            lines.push_back("game " + std::to_string(game.number) + " (plan line " +
                            std::to_string(game.line) + ") failed: " + game.reason);
        }
    }
    if (named > kFailuresNamed) {
        lines.push_back("and " + std::to_string(named - kFailuresNamed) +
                        " more failed games, each in tournament.json with its reason");
    }
}

} // namespace

std::vector<std::string> account_report(const PlanAccount& account) {
    // Starting from a copy of the notes puts them ahead of the count, the failures and the missing
    // games.
    std::vector<std::string> lines = account.notes;
    const int failed = account.count(PlannedState::failed);
    const int missing = account.count(PlannedState::missing);
    lines.push_back(tournament_label(account.plan.id) + " in " + account.folder.string() + ": " +
                    std::to_string(account.plan.games) + " games planned, " +
                    std::to_string(account.count(PlannedState::done)) + " done, " +
                    std::to_string(failed) + " failed, " + std::to_string(missing) + " missing");
    report_failures(account, lines);
    std::vector<int> absent;
    for (const AccountedGame& game : account.games) {
        if (game.state == PlannedState::missing) {
            absent.push_back(game.number);
        }
    }
    if (!absent.empty()) {
        lines.push_back("missing games: " + format_ranges(absent));
    }
    // A plan whose games are all done gets no such line.
    if (failed + missing > 0) {
        lines.push_back("plan lines to run again: " + format_ranges(account.lines_to_play()) +
                        " (--missing prints just these)");
    }
    return lines;
}

} // namespace arena
