// result.json written and read back; see result_json.hpp.

#include "result/result_json.hpp"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "map/map.hpp"
#include "util/error.hpp"
#include "util/json_fields.hpp"

namespace arena {

namespace {

using Json = nlohmann::ordered_json;

using json::number_or_null;

// The widest ranges a real game can produce; a value outside them is a sign
// of a damaged or foreign file rather than of a game.
constexpr std::int64_t kMaxTurns = 100'000;
constexpr std::int64_t kMaxCells = 1'000'000;
constexpr std::int64_t kMaxScore = 10'000'000;
constexpr std::int64_t kMaxGameNumber = 100'000'000;
// A million million microseconds is about eleven and a half days, far beyond a real answer yet
// well inside 64 bits.
constexpr std::int64_t kMaxMicros = 1'000'000'000'000;

using json::FieldError;
using json::Fields;

// The bounds come from the result around the player: turns caps left_turn and players caps rank,
// so read_result has to have checked both before it calls this. Absent optional values stay unset
// instead of becoming zero.
PlayerResult read_player(const Fields& entry, int turns, int players) {
    PlayerResult player;
    player.bot = entry.text("bot");
    player.name = entry.text("name");
    player.command = entry.text("command");
    // status_from_name knows only the name it was given. Its Error is turned into a FieldError
    // with the path of the field, which is the kind parse_result_json catches to put the source in
    // front.
    try {
        player.status = status_from_name(entry.text("status"));
    } catch (const Error& bad) {
        throw FieldError(entry.path_of("status"), bad.what());
    }
    // Null means the player never left. Otherwise the turn lies between 0, the settings, and the
    // last turn of the game.
    if (!entry.is_null("left_turn")) {
        player.left_turn = entry.small_integer("left_turn", 0, turns);
    }
    if (!entry.is_null("reason")) {
        player.reason = entry.text("reason");
    }
    player.score = entry.small_integer("score", -kMaxScore, kMaxScore);
    // Ranks count from 1 up to the number of seats. Two players may share one, so no check for
    // duplicates is made here.
    player.rank = entry.small_integer("rank", 1, players);
    player.ants = entry.small_integer("ants", 0, kMaxCells);
    player.hills = entry.small_integer("hills", 0, kMaxCells);
    // The game sets no natural ceiling on ignored orders, so the only limit is what the int can
    // hold.
    player.ignored_orders =
        entry.small_integer("ignored_orders", 0, std::numeric_limits<int>::max());
    if (!entry.is_null("median_us")) {
        player.median_us = Micros(entry.integer("median_us", 0, kMaxMicros));
    }
    if (!entry.is_null("max_us")) {
        player.max_us = Micros(entry.integer("max_us", 0, kMaxMicros));
    }
    // Results written before processor times were kept have none.
    if (entry.has("cpu_median_us") && !entry.is_null("cpu_median_us")) {
        player.cpu_median_us = Micros(entry.integer("cpu_median_us", 0, kMaxMicros));
    }
    return player;
}

// The order of reading matters: the version is checked before anything else is believed, and turns
// and the seat count are known before the players whose ranges depend on them.
GameResult read_result(const Json& document) {
    const Fields root(document, "");
    // A range from 1 to 1 accepts version 1 alone; the value itself is not kept.
    root.integer("version", 1, 1);
    GameResult result;
    result.map_file = root.text("map");
    // The upper bound is 4294967295, so the narrowing cast cannot change an accepted seed.
    result.seed = static_cast<std::uint32_t>(
        root.integer("seed", 0, std::numeric_limits<std::uint32_t>::max()));
    result.turns = root.small_integer("turns", 0, kMaxTurns);
    result.end_reason = root.text("end_reason");
    result.folder = root.text("folder");
    // Either key is enough to enter here, and then both are read, so half a tournament reference
    // is not passed over as a game played on its own.
    if (root.has("tournament") || root.has("game")) {
        result.tournament =
            TournamentGame{root.text("tournament"), root.small_integer("game", 1, kMaxGameNumber)};
    }
    const Json& players = root.array("players");
    const int count = static_cast<int>(players.size());
    // The count is settled before any seat is read, since it also serves as the highest rank
    // allowed.
    if (count < kMinPlayers || count > kMaxPlayers) {
        throw FieldError("players", std::to_string(count) + " seats, expected " +
                                        std::to_string(kMinPlayers) + " to " +
                                        std::to_string(kMaxPlayers));
    }
    for (int seat = 0; seat < count; ++seat) {
        // The path given here, such as "players[2]" for the third seat, lets an error inside the
        // entry say which player it concerns.
        const Fields entry(players[static_cast<std::size_t>(seat)],
                           "players[" + std::to_string(seat) + "]");
        // Seats are listed in order, each once, so a seat's place is its number.
        entry.integer("seat", seat, seat);
        result.players.push_back(read_player(entry, result.turns, count));
    }
    return result;
}

// nlohmann's messages start with the exception's id in brackets; the rest says
// where and what.
std::string without_id(const std::string& message) {
    const std::size_t end = message.find("] ");
    return !message.empty() && message.front() == '[' && end != std::string::npos
               ? message.substr(end + 2)
               : message;
}

} // namespace

std::string result_json(const GameResult& result) {
    // The ordered JSON type keeps keys as they are inserted, so the order of these lines is the
    // order in the file.
    Json document = {{"version", 1},
                     {"map", result.map_file},
                     {"seed", result.seed},
                     {"turns", result.turns},
                     {"end_reason", result.end_reason},
                     {"folder", result.folder.string()}};
    // Both keys are left out for a game outside a tournament, not written as null, because
    // read_result decides by their presence.
    if (result.tournament) {
        document["tournament"] = result.tournament->id;
        document["game"] = result.tournament->number;
    }
    Json players = Json::array();
    for (std::size_t p = 0; p < result.players.size(); ++p) {
        const PlayerResult& player = result.players[p];
        // The seat is the player's index, which read_result demands back in the same order. The
        // reason is written only for a player who left; for the others it is null whatever the
        // string holds.
        players.push_back({{"seat", p},
                           {"bot", player.bot},
                           {"name", player.name},
                           {"command", player.command},
                           {"status", status_name(player.status)},
                           {"left_turn", number_or_null(player.left_turn)},
                           {"reason", player.left_turn ? Json(player.reason) : Json(nullptr)},
                           {"score", player.score},
                           {"rank", player.rank},
                           {"ants", player.ants},
                           {"hills", player.hills},
                           {"ignored_orders", player.ignored_orders},
                           {"median_us", number_or_null(count_us(player.median_us))},
                           {"max_us", number_or_null(count_us(player.max_us))},
                           {"cpu_median_us", number_or_null(count_us(player.cpu_median_us))}});
    }
    document["memory_by"] = result.memory_by;
    document["players"] = std::move(players);
    // Bytes that are not UTF-8 (a command given in another encoding) become
    // U+FFFD, so that the file is always valid JSON.
    return document.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

GameResult parse_result_json(std::string_view text, const std::string& source) {
    // The size is checked before parsing, so an oversized text is never built into a document.
    // Exactly 1048576 bytes still pass.
    if (text.size() > kMaxResultBytes) {
        throw Error::input(source + ": " + std::to_string(text.size()) +
                           " bytes, too large for a game result");
    }
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::exception& error) {
        // A syntax error, or a number beyond the range of a double (1e400).
        throw Error::input(source + ": not JSON: " + without_id(error.what()));
    }
    // Parsing and field checks have separate handlers, so that valid JSON with a wrong value is
    // reported by its field and not as a syntax error.
    try {
        return read_result(document);
    } catch (const FieldError& error) {
        throw Error::input(source + ": " + error.what());
    }
}

} // namespace arena
