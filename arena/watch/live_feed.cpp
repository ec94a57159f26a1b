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

constexpr std::size_t kChunk = 64 * 1024;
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

} // namespace

GameLine GameLines::line(const std::filesystem::path& folder, const std::string& name) {
    Known& game = known_[name];
    game.line.folder = name;
    if (game.line.state == "over") {
        return game.line;
    }
    try {
        if (OpenResult result = open_below(folder, {"result.json"}); result.file) {
            const std::optional<std::string> text = read_opened(*result.file, kResultLimit);
            if (!text) {
                return game.line;
            }
            GameResult over;
            try {
                over = parse_result_json(*text, (folder / "result.json").string());
            } catch (const Error&) {
                // Not a result the arena writes: the line stays as it was.
                return game.line;
            }
            game.line.state = "over";
            game.line.turn = over.turns;
            game.line.end_reason = over.end_reason;
            game.line.players.clear();
            for (const PlayerResult& player : over.players) {
                game.line.players.push_back(
                    {player.name, player.score, player.rank, status_name(player.status)});
            }
            return game.line;
        }
        OpenResult trace = open_below(folder, {std::string(kLiveTraceName)});
        if (!trace.file || trace.file->size == game.size) {
            return game.line;
        }
        const int fd = trace.file->fd.get();
        if (game.names.empty()) {
            const auto start = parsed(first_record(fd, trace.file->size));
            if (!start) {
                return game.line;
            }
            const json::Fields first(*start, "");
            const Json& players = first.array("players");
            std::vector<std::string> names;
            for (std::size_t p = 0; p < players.size(); ++p) {
                names.push_back(
                    json::Fields(players[p], "players[" + std::to_string(p) + "]").text("name"));
            }
            game.turn_limit = json::Fields(first.get("settings"), "settings")
                                  .small_integer("turns", kIntLow, kIntHigh);
            game.names = std::move(names);
        }
        const auto last = parsed(last_record(fd, trace.file->size));
        if (!last) {
            return game.line;
        }
        const json::Fields record(*last, "");
        std::vector<GameLine::Player> players = players_of(record);
        if (players.size() != game.names.size()) {
            return game.line;
        }
        for (std::size_t p = 0; p < players.size(); ++p) {
            players[p].name = game.names[p];
        }
        const int turn = record.has("turn") ? record.small_integer("turn", kIntLow, kIntHigh) : 0;
        game.size = trace.file->size;
        game.line.state = "playing";
        game.line.turn = turn;
        game.line.turn_limit = game.turn_limit;
        game.line.players = std::move(players);
    } catch (const Json::exception&) {
        // A record that is not what the arena writes changes nothing shown.
    } catch (const json::FieldError&) {
        // Nor does one with a field missing, of another kind or out of range.
    }
    return game.line;
}

} // namespace arena
