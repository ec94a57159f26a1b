#pragma once

// replay.json, the whole of a finished game as the viewer plays it back;
// replay.html, the viewer's page holding it; and the text of a bot's
// standard error as the replay keeps it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "core/world.hpp"
#include "result/result.hpp"
#include "result/stderr_line.hpp"
#include "util/json_writer.hpp"

namespace arena {

// The lines each player's bot wrote to its standard error, in the order they
// arrived; a player may have none, and the list may be empty.
using StderrByPlayer = std::vector<std::span<const StderrLine>>;

// The replay of a finished game, as documented in the arena's README.
std::string replay_json(const World& world, const Settings& settings, const GameResult& result,
                        const std::vector<std::vector<int>>& scores,
                        const StderrByPlayer& stderr_lines);

// The bytes as UTF-8 text: every byte that is not part of a well-formed
// character becomes U+FFFD, so that whatever a bot writes leaves the replay
// valid JSON.
std::string utf8_text(std::string_view bytes);

// Writes a standard error line as the replay holds it: [turn, text].
void write_stderr_line(json::Writer& out, const StderrLine& line);

// Writes how a player stands, as the replay and the live trace both hold it,
// into an object the caller opened: status, left_turn, reason (null while it
// plays), score, rank and ignored_orders.
json::Writer& write_standing_members(json::Writer& out, const PlayerResult& player);

// Writes an ignored order's fields as the replay holds them into an array the
// caller opened: turn, line, reason; or, for the mark of a turn's orders left
// out, turn, null, how many.
json::Writer& write_ignored_order(json::Writer& out, const IgnoredOrder& order);

// The viewer page with the replay embedded in it.
std::string replay_html(std::string_view replay);

} // namespace arena
