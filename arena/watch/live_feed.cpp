// The live trace read for the pages; see live_feed.hpp.

#include "watch/live_feed.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "replay/live_trace.hpp"
#include "result/result_json.hpp"
#include "result/status.hpp"
#include "util/error.hpp"
#include "util/json_fields.hpp"
#include "watch/game_files.hpp"

namespace arena {

namespace {

constexpr std::size_t kChunk = std::size_t{64} * 1024;
// Far above any result the arena writes (a few KiB).
constexpr std::uint64_t kResultLimit = std::uint64_t{16} << 20;

// Reads up to count bytes at offset; fewer only at the end of the file.
std::string read_at(int fd, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace

std::uint64_t records_end(int fd, std::uint64_t size, std::uint64_t from, std::uint64_t limit) {
    if (from > size) {
        throw Error::input("offset " + std::to_string(from) +
                           " is past the end of the live trace (" + std::to_string(size) +
                           " bytes)");
    }
    if (from > 0 && read_at(fd, from - 1, 1) != "\n") {
        throw Error::input("offset " + std::to_string(from) +
                           " is not where a record of the live trace starts");
    }
    std::uint64_t whole = from;
    for (std::uint64_t at = from; at < size && (whole == from || at - from < limit);) {
        const std::string chunk =
            read_at(fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - at)));
        if (chunk.empty()) {
            break;
        }
        const std::size_t newline = chunk.rfind('\n');
        if (newline != std::string::npos) {
            whole = at + newline + 1;
        }
        at += chunk.size();
    }
    return whole;
}

std::string first_record(int fd, std::uint64_t size) {
    std::string text;
    for (std::uint64_t at = 0; at < size;) {
        const std::string chunk =
            read_at(fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - at)));
        if (chunk.empty()) {
            break;
        }
        const std::size_t newline = chunk.find('\n');
        if (newline != std::string::npos) {
            return text + chunk.substr(0, newline);
        }
        text += chunk;
        at += chunk.size();
    }
    return {};
}

std::string last_record(int fd, std::uint64_t size) {
    for (std::uint64_t window = kChunk;; window *= 2) {
        const std::uint64_t start = size > window ? size - window : 0;
        const std::string tail = read_at(fd, start, static_cast<std::size_t>(size - start));
        const std::size_t end = tail.rfind('\n');
        if (end == std::string::npos) {
            if (start == 0) {
                return {};
            }
            continue;
        }
        const std::size_t before = end == 0 ? std::string::npos : tail.rfind('\n', end - 1);
        if (before != std::string::npos) {
            return tail.substr(before + 1, end - before - 1);
        }
        if (start == 0) {
            return tail.substr(0, end);
        }
    }
}

namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t kIntLow = std::numeric_limits<int>::min();
constexpr std::int64_t kIntHigh = std::numeric_limits<int>::max();

// The standings of a trace record; the names are in the first record only.
std::vector<GameLine::Player> players_of(const json::Fields& record) {
    std::vector<GameLine::Player> out;
    const Json& players = record.array("players");
    for (std::size_t p = 0; p < players.size(); ++p) {
        const json::Fields player(players[p], "players[" + std::to_string(p) + "]");
        out.push_back({"", player.small_integer("score", kIntLow, kIntHigh),
                       player.small_integer("rank", kIntLow, kIntHigh), player.text("status")});
    }
    return out;
}

std::optional<Json> parsed(const std::string& text) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    return value;
}

// Takes the game's result into its line, once the arena has written one; a
// result that cannot be read or is not the arena's leaves the line as it was.
void take_result(const OpenedFile& file, const std::filesystem::path& folder, GameLine& line) {
    const std::optional<std::string> text = read_opened(file, kResultLimit);
    if (!text) {
        return;
    }
    GameResult over;
    try {
        over = parse_result_json(*text, (folder / "result.json").string());
    } catch (const Error&) {
        return;
    }
    line.state = "over";
    line.turn = over.turns;
    line.end_reason = over.end_reason;
    line.players.clear();
    for (const PlayerResult& player : over.players) {
        line.players.push_back(
            {player.name, player.score, player.rank, status_name(player.status)});
    }
}

// The players' names and the turn limit, from the live trace's first record;
// false, and nothing taken, until that record is whole.
bool take_start(int fd, std::uint64_t size, std::vector<std::string>& names, int& turn_limit) {
    const auto start = parsed(first_record(fd, size));
    if (!start) {
        return false;
    }
    const json::Fields first(*start, "");
    const Json& players = first.array("players");
    std::vector<std::string> read;
    for (std::size_t p = 0; p < players.size(); ++p) {
        read.push_back(json::Fields(players[p], "players[" + std::to_string(p) + "]").text("name"));
    }
    turn_limit =
        json::Fields(first.get("settings"), "settings").small_integer("turns", kIntLow, kIntHigh);
    names = std::move(read);
    return true;
}

// The line of a game being played, from the live trace's last whole record;
// false, and the line as it was, when that record is not one of this game.
bool take_last(int fd, std::uint64_t size, const std::vector<std::string>& names, int turn_limit,
               GameLine& line) {
    const auto last = parsed(last_record(fd, size));
    if (!last) {
        return false;
    }
    const json::Fields record(*last, "");
    std::vector<GameLine::Player> players = players_of(record);
    if (players.size() != names.size()) {
        return false;
    }
    for (std::size_t p = 0; p < players.size(); ++p) {
        players[p].name = names[p];
    }
    const int turn = record.has("turn") ? record.small_integer("turn", kIntLow, kIntHigh) : 0;
    line.state = "playing";
    line.turn = turn;
    line.turn_limit = turn_limit;
    line.players = std::move(players);
    return true;
}

} // namespace

GameLine GameLines::line(const std::filesystem::path& folder, const std::string& name) {
    Known& game = known_[name];
    game.line.folder = name;
    if (game.line.state == "over") {
        return game.line;
    }
    try {
        if (const OpenResult result = open_below(folder, {"result.json"}); result.file) {
            take_result(*result.file, folder, game.line);
            return game.line;
        }
        const OpenResult trace = open_below(folder, {std::string(kLiveTraceName)});
        if (!trace.file || trace.file->size == game.size) {
            return game.line;
        }
        const int fd = trace.file->fd.get();
        const std::uint64_t size = trace.file->size;
        if (game.names.empty() && !take_start(fd, size, game.names, game.turn_limit)) {
            return game.line;
        }
        if (take_last(fd, size, game.names, game.turn_limit, game.line)) {
            game.size = size;
        }
    } catch (const Json::exception&) {
        // A record that is not what the arena writes changes nothing shown.
    } catch (const json::FieldError&) {
        // Nor does one with a field missing, of another kind or out of range.
    }
    return game.line;
}

} // namespace arena
