#include "replay/replay.hpp"

#include <stdexcept>

#include "replay/viewer_template.hpp"
#include "util/json_text.hpp"

namespace arena {

namespace {

template <typename T> std::string number_or_null(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "null";
}

std::string index_or_null(int value) {
    return value < 0 ? "null" : std::to_string(value);
}

std::string format_rate(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", rate);
    return text;
}

void append_settings(std::string& out, const Settings& settings) {
    out += "\"settings\":{\"loadtime\":" + std::to_string(settings.loadtime_ms) +
           ",\"turntime\":" + std::to_string(settings.turntime_ms) +
           ",\"turns\":" + std::to_string(settings.turns) +
           ",\"viewradius2\":" + std::to_string(settings.viewradius2) +
           ",\"attackradius2\":" + std::to_string(settings.attackradius2) +
           ",\"spawnradius2\":" + std::to_string(settings.spawnradius2) +
           ",\"food_rate\":" + format_rate(settings.food_rate) +
           ",\"seed\":" + std::to_string(settings.seed) + "}";
}

void append_map(std::string& out, const World& world) {
    const Geometry& geometry = world.geometry();
    out += "\"map\":{\"rows\":" + std::to_string(geometry.rows()) +
           ",\"cols\":" + std::to_string(geometry.cols()) + ",\"water\":[";
    for (int row = 0; row < geometry.rows(); ++row) {
        out += row ? ",\n\"" : "\n\"";
        for (int col = 0; col < geometry.cols(); ++col) {
            out += world.water(geometry.cell(row, col)) ? '%' : '.';
        }
        out += '"';
    }
    out += "]}";
}

void append_player(std::string& out, const PlayerResult& player,
                   std::span<const StderrLine> stderr_lines) {
    out += "{\"name\":" + json::quote(player.name) + ",\"command\":" + json::quote(player.command) +
           ",\"bot\":" + json::quote(player.bot) +
           ",\"status\":" + json::quote(status_name(player.status)) +
           ",\"left_turn\":" + number_or_null(player.left_turn) +
           ",\"reason\":" + (player.left_turn ? json::quote(player.reason) : std::string("null")) +
           ",\"score\":" + std::to_string(player.score) +
           ",\"rank\":" + std::to_string(player.rank) +
           ",\"ignored_orders\":" + std::to_string(player.ignored_orders) + ",\"answer_us\":[";
    for (std::size_t t = 0; t < player.answer_us.size(); ++t) {
        out += (t ? "," : "") + number_or_null(count_us(player.answer_us[t]));
    }
    out += "]";
    if (!stderr_lines.empty()) {
        out += ",\"stderr\":[";
        for (std::size_t i = 0; i < stderr_lines.size(); ++i) {
            out += i ? ",\n" : "\n";
            append_stderr_line(out, stderr_lines[i]);
        }
        out += "]";
    }
    out += "}";
}

// The length of the well-formed UTF-8 character at the start of bytes, or 0.
std::size_t utf8_length(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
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
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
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
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = utf8_length(bytes);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
            continue;
        }
        text += bytes.substr(0, length);
        bytes.remove_prefix(length);
    }
    return text;
}

void append_stderr_line(std::string& out, const StderrLine& line) {
    out += "[" + std::to_string(line.turn) + ",";
    json::append_string(out, utf8_text(line.text));
    out += "]";
}

std::string replay_json(const World& world, const Settings& settings, const GameResult& result,
                        const std::vector<std::vector<int>>& scores,
                        const StderrByPlayer& stderr_lines) {
    const Geometry& geometry = world.geometry();
    std::string out = "{\"version\":2,\n";
    append_settings(out, settings);
    out += ",\n";
    append_map(out, world);
    out += ",\n\"turns\":" + std::to_string(result.turns) +
           ",\n\"end_reason\":" + json::quote(result.end_reason) + ",\n\"players\":[";
    for (std::size_t p = 0; p < result.players.size(); ++p) {
        out += p ? ",\n" : "\n";
        append_player(out, result.players[p],
                      p < stderr_lines.size() ? stderr_lines[p] : std::span<const StderrLine>());
    }
    out += "],\n\"scores\":[";
    for (std::size_t t = 0; t < scores.size(); ++t) {
        out += t ? ",[" : "[";
        for (std::size_t p = 0; p < scores[t].size(); ++p) {
            out += (p ? "," : "") + std::to_string(scores[t][p]);
        }
        out += ']';
    }
    out += "],\n\"hills\":[";
    for (std::size_t h = 0; h < world.hills().size(); ++h) {
        const Hill& hill = world.hills()[h];
        out += (h ? ",\n" : "\n");
        out += "{\"row\":" + std::to_string(geometry.row_of(hill.cell)) +
               ",\"col\":" + std::to_string(geometry.col_of(hill.cell)) +
               ",\"owner\":" + std::to_string(hill.owner) +
               ",\"razed_turn\":" + index_or_null(hill.razed_turn) +
               ",\"razed_by\":" + index_or_null(hill.razed_by) + "}";
    }
    out += "],\n\"food\":[";
    for (std::size_t f = 0; f < world.food().size(); ++f) {
        const Food& food = world.food()[f];
        out += (f ? (f % 16 == 0 ? ",\n[" : ",[") : "\n[");
        out += std::to_string(geometry.row_of(food.cell)) + "," +
               std::to_string(geometry.col_of(food.cell)) + "," + std::to_string(food.appeared) +
               "," + index_or_null(food.gone) + "," +
               (food.eater == kFoodStays ? std::string("null") : std::to_string(food.eater)) + "]";
    }
    out += "],\n\"ants\":[";
    for (std::size_t a = 0; a < world.ants().size(); ++a) {
        const Ant& ant = world.ants()[a];
        out += (a ? ",\n[" : "\n[");
        out += std::to_string(ant.owner) + "," + std::to_string(geometry.row_of(ant.start_cell)) +
               "," + std::to_string(geometry.col_of(ant.start_cell)) + "," +
               std::to_string(ant.born) + ",\"" + ant.moves + "\"," + index_or_null(ant.died) +
               "," +
               (ant.alive() ? std::string("null") : json::quote(death_cause_name(ant.cause))) + "]";
    }
    out += "]}\n";
    return out;
}

std::string replay_html(std::string_view replay) {
    const std::string_view page = viewer_template();
    constexpr std::string_view placeholder = "__REPLAY_JSON__";
    std::string safe;
    safe.reserve(replay.size());
    for (const char c : replay) {
        if (c == '<') {
            safe += "\\u003c";
        } else {
            safe += c;
        }
    }
    const std::size_t at = page.find(placeholder);
    if (at == std::string_view::npos) {
        return std::string(page);
    }
    std::string html(page.substr(0, at));
    html += safe;
    html += page.substr(at + placeholder.size());
    return html;
}

} // namespace arena
