// replay.json and replay.html written; see replay.hpp.

#include "replay/replay.hpp"

#include <cstdio>

#include "replay/drawings.hpp"
#include "replay/viewer_template.hpp"
#include "util/format_text.hpp"
#include "util/json_writer.hpp"

namespace arena {

namespace {

// Builds a game's replay as one JSON text and sets that text into the viewer's page. replay_json
// opens the outer object and passes one writer from helper to helper, so the order of the calls is
// the order of the members, and a helper must close whatever it opened. Standard error lines and
// ignored orders pass through utf8_text on their way in. The live trace also writes player
// standings and ignored orders with the functions here, so a change to their form changes both
// outputs. replay_html works on the finished text alone.
std::string format_rate(double rate) {
    return format_text("%.6g", rate);
}

void write_settings(json::Writer& out, const Settings& settings) {
    out.key("settings").begin_object();
    out.member("loadtime", settings.loadtime_ms)
        .member("turntime", settings.turntime_ms)
        .member("turns", settings.turns)
        .member("viewradius2", settings.viewradius2)
        .member("attackradius2", settings.attackradius2)
        .member("spawnradius2", settings.spawnradius2);
    // Written raw because it is number text already, with at most six significant digits:
    // 0.12345678 becomes 0.123457.
    out.key("food_rate").raw(format_rate(settings.food_rate));
    out.member("seed", settings.seed).end_object();
}

// Each map row becomes one string with a character per cell: a row of four cells with water in the
// second is ".%..".
void write_map(json::Writer& out, const World& world) {
    const Geometry& geometry = world.geometry();
    out.key("map").begin_object();
    out.member("rows", geometry.rows()).member("cols", geometry.cols());
    out.key("water").begin_array();
    // One buffer serves all rows; every cell is set again for each row, so nothing of the row
    // before remains.
    std::string row_text(static_cast<std::size_t>(geometry.cols()), '.');
    for (int row = 0; row < geometry.rows(); ++row) {
        for (int col = 0; col < geometry.cols(); ++col) {
            row_text[static_cast<std::size_t>(col)] =
                world.water(geometry.cell(row, col)) ? '%' : '.';
        }
        out.line_break().value(row_text);
    }
    out.end_array().end_object();
}

// A player's ignored orders and drawings, each field only where it has any.
void write_debugging(json::Writer& out, const PlayerResult& player,
                     std::span<const StderrLine> stderr_lines, const Geometry& geometry) {
    if (!player.ignored.empty()) {
        out.key("ignored").begin_array();
        for (const IgnoredOrder& order : player.ignored) {
            write_ignored_order(out.line_break().begin_array(), order).end_array();
        }
        out.end_array();
    }
    if (any_drawing(stderr_lines)) {
        out.key("draw").begin_array();
        // A new reader takes all the player's lines in one go. The live trace gets them in pieces
        // and so keeps a reader per player between turns.
        DrawingReader(geometry).write(out, stderr_lines);
        out.end_array();
    }
}

void write_player(json::Writer& out, const PlayerResult& player,
                  std::span<const StderrLine> stderr_lines, const Geometry& geometry) {
    out.begin_object()
        .member("name", player.name)
        .member("command", player.command)
        .member("bot", player.bot);
    write_standing_members(out, player);
    out.key("answer_us").begin_array();
    // Every entry is written, also one without a time, so that an index in the array remains the
    // turn number.
    for (const std::optional<Micros>& answer : player.answer_us) {
        out.value(answer);
    }
    out.end_array();
    out.key("cpu_us").begin_array();
    for (const std::optional<Micros>& cpu : player.cpu_us) {
        out.value(cpu);
    }
    out.end_array();
    if (!stderr_lines.empty()) {
        out.key("stderr").begin_array();
        for (const StderrLine& line : stderr_lines) {
            write_stderr_line(out.line_break(), line);
        }
        out.end_array();
    }
    write_debugging(out, player, stderr_lines, geometry);
    out.end_object();
}

// Rows keep the order and lengths the caller gave them.
void write_scores(json::Writer& out, const std::vector<std::vector<int>>& scores) {
    out.key("scores").begin_array();
    for (const std::vector<int>& row : scores) {
        out.begin_array();
        for (const int score : row) {
            out.value(score);
        }
        out.end_array();
    }
    out.end_array();
}

// The live trace names a razed hill by its index in the world's list, and its first record is this
// replay, so the hills must be written in that order with none left out.
void write_hills(json::Writer& out, const World& world) {
    const Geometry& geometry = world.geometry();
    out.key("hills").begin_array();
    for (const Hill& hill : world.hills()) {
        out.line_break()
            .begin_object()
            .member("row", geometry.row_of(hill.cell))
            .member("col", geometry.col_of(hill.cell))
            .member("owner", hill.owner)
            .member("razed_turn", json::unless_negative(hill.razed_turn))
            .member("razed_by", json::unless_negative(hill.razed_by))
            .end_object();
    }
    out.end_array();
}

// Food that is gone stays in the list: the live trace refers to items by their index here.
void write_food(json::Writer& out, const World& world) {
    const Geometry& geometry = world.geometry();
    out.key("food").begin_array();
    const std::vector<Food>& food = world.food();
    for (std::size_t f = 0; f < food.size(); ++f) {
        // Sixteen items to a line.
        if (f % 16 == 0) {
            out.line_break();
        }
        const Food& item = food[f];
        out.begin_array()
            .value(geometry.row_of(item.cell))
            .value(geometry.col_of(item.cell))
            .value(item.appeared)
            .value(json::unless_negative(item.gone));
        if (item.eater == kFoodStays) {
            out.null();
        } else {
            out.value(item.eater);
        }
        out.end_array();
    }
    out.end_array();
}

// Dead ants keep their place too, since the live trace names ants by index. An ant written as
// [0,4,7,1,"ne-",null,null] started at row 4, column 7, and after its three moves stands at row 3,
// column 8.
void write_ants(json::Writer& out, const World& world) {
    const Geometry& geometry = world.geometry();
    out.key("ants").begin_array();
    for (const Ant& ant : world.ants()) {
        out.line_break()
            .begin_array()
            .value(ant.owner)
            .value(geometry.row_of(ant.start_cell))
            .value(geometry.col_of(ant.start_cell))
            .value(ant.born)
            .value(ant.moves)
            .value(json::unless_negative(ant.died));
        if (ant.alive()) {
            out.null();
        } else {
            out.value(death_cause_name(ant.cause));
        }
        out.end_array();
    }
    out.end_array();
}

// The length of the well-formed UTF-8 character at the start of bytes, or 0.
std::size_t utf8_length(std::string_view bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the range checks below,
    // hence the cast. Reading byte 0 needs non-empty input, which the loop in utf8_text ensures.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // These bounds hold for the second byte only, which some lead bytes narrow; later bytes may
    // take the full range.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // No overlong forms and no surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F would lie
        // above U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Left for this branch are continuation bytes without a lead, C0 and C1, which could only
        // start overlong forms, and F5 to FF.
        return 0;
    }
    // The size is tested first, so that a character broken off at the end of the text is never
    // read past it.
    if (bytes.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string utf8_text(std::string_view bytes) {
    std::string text;
    // Enough when nothing is replaced; a replaced byte takes three, so the text may still grow.
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = utf8_length(bytes);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            // Only one byte is dropped, so a good character right after a bad byte survives: C3 41
            // gives U+FFFD and then "A".
            bytes.remove_prefix(1);
            continue;
        }
        text += bytes.substr(0, length);
        bytes.remove_prefix(length);
    }
    return text;
}

// Returns the writer with the object still open, so that the live trace can add the turn's answer
// time before closing it.
json::Writer& write_standing_members(json::Writer& out, const PlayerResult& player) {
    out.member("status", status_name(player.status)).member("left_turn", player.left_turn);
    out.key("reason");
    if (player.left_turn) {
        out.value(player.reason);
    } else {
        out.null();
    }
    return out.member("score", player.score)
        .member("rank", player.rank)
        .member("ignored_orders", player.ignored_orders);
}

void write_stderr_line(json::Writer& out, const StderrLine& line) {
    out.begin_array().value(line.turn).value(utf8_text(line.text)).end_array();
}

// The array may already hold something: the live trace puts the player's number first. A mark for
// 7 orders of turn 12 adds 12, null, 7.
json::Writer& write_ignored_order(json::Writer& out, const IgnoredOrder& order) {
    out.value(order.turn);
    if (order.left_out > 0) {
        return out.null().value(order.left_out);
    }
    return out.value(utf8_text(order.line)).value(utf8_text(order.reason));
}

std::string replay_json(const World& world, const Settings& settings, const GameResult& result,
                        const std::vector<std::vector<int>>& scores,
                        const StderrByPlayer& stderr_lines) {
    std::string text;
    // The writer appends to text itself, which is whole only once the outer object is closed.
    json::Writer out(text);
    out.begin_object().member("version", 3);
    write_settings(out.line_break(), settings);
    write_map(out.line_break(), world);
    out.line_break().member("turns", result.turns);
    out.line_break().member("end_reason", result.end_reason);
    out.line_break().key("players").begin_array();
    for (std::size_t p = 0; p < result.players.size(); ++p) {
        // The list of lines may be shorter than the list of players; those past its end count as
        // having written none.
        write_player(out.line_break(), result.players[p],
                     p < stderr_lines.size() ? stderr_lines[p] : std::span<const StderrLine>(),
                     world.geometry());
    }
    out.end_array();
    write_scores(out.line_break(), scores);
    write_hills(out.line_break(), world);
    write_food(out.line_break(), world);
    write_ants(out.line_break(), world);
    out.end_object();
    text += '\n';
    return text;
}

std::string replay_html(std::string_view replay) {
    const std::string_view page = viewer_template();
    constexpr std::string_view placeholder = "__REPLAY_JSON__";
    std::string safe;
    safe.reserve(replay.size());
    for (const char c : replay) {
        // In JSON a "<" can only stand inside a string, where the escape means the same character.
        // The page thus never meets a tag within the replay, such as one closing the element
        // around it.
        if (c == '<') {
            safe += "\\u003c";
        } else {
            safe += c;
        }
    }
    const std::size_t at = page.find(placeholder);
    // Without the placeholder the page is returned as it is, with no replay in it.
    if (at == std::string_view::npos) {
        return std::string(page);
    }
    // Joined from pieces, so a placeholder's text inside the replay itself is left alone.
    std::string html(page.substr(0, at));
    html += safe;
    html += page.substr(at + placeholder.size());
    return html;
}

} // namespace arena
