#include "result/result_json.hpp"

#include <stdexcept>

#include "util/json.hpp"

namespace arena {

namespace {

template <typename T> std::string number_or_null(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "null";
}

} // namespace

std::string result_json(const GameResult& result) {
    std::string out = "{\"version\":1,\"map\":" + json::quote(result.map_file) +
                      ",\"seed\":" + std::to_string(result.seed) +
                      ",\"turns\":" + std::to_string(result.turns) +
                      ",\"end_reason\":" + json::quote(result.end_reason) +
                      ",\"folder\":" + json::quote(result.folder.string()) + ",\"players\":[";
    for (std::size_t p = 0; p < result.players.size(); ++p) {
        const PlayerResult& player = result.players[p];
        out += (p ? "," : "");
        out += "{\"seat\":" + std::to_string(p) + ",\"bot\":" + json::quote(player.bot) +
               ",\"name\":" + json::quote(player.name) +
               ",\"command\":" + json::quote(player.command) +
               ",\"status\":" + json::quote(status_name(player.status)) +
               ",\"left_turn\":" + number_or_null(player.left_turn) + ",\"reason\":" +
               (player.left_turn ? json::quote(player.reason) : std::string("null")) +
               ",\"score\":" + std::to_string(player.score) +
               ",\"rank\":" + std::to_string(player.rank) +
               ",\"ants\":" + std::to_string(player.ants) +
               ",\"hills\":" + std::to_string(player.hills) +
               ",\"ignored_orders\":" + std::to_string(player.ignored_orders) +
               ",\"median_us\":" + number_or_null(player.median_us) +
               ",\"max_us\":" + number_or_null(player.max_us) + "}";
    }
    out += "]}\n";
    return out;
}

GameResult parse_result_json(std::string_view text, const std::string& source) {
    std::string error;
    const std::optional<json::Value> document = json::parse(text, error);
    if (!document) {
        throw std::runtime_error(source + ": not JSON: " + error);
    }
    const json::Value& root = *document;
    const json::Value& players = root["players"];
    if (root["version"].as_int() != 1 || players.kind != json::Value::Kind::array) {
        throw std::runtime_error(source + ": not a game result of version 1");
    }
    GameResult result;
    result.map_file = root["map"].text;
    result.seed = static_cast<std::uint32_t>(root["seed"].as_int());
    result.turns = static_cast<int>(root["turns"].as_int());
    result.end_reason = root["end_reason"].text;
    result.folder = root["folder"].text;
    for (const json::Value& entry : players.items) {
        PlayerResult player;
        player.bot = entry["bot"].text;
        player.name = entry["name"].text;
        player.command = entry["command"].text;
        try {
            player.status = status_from_name(entry["status"].text);
        } catch (const std::runtime_error& bad) {
            throw std::runtime_error(source + ": " + bad.what());
        }
        if (!entry["left_turn"].is_null()) {
            player.left_turn = static_cast<int>(entry["left_turn"].as_int());
        }
        player.reason = entry["reason"].text;
        player.score = static_cast<int>(entry["score"].as_int());
        player.rank = static_cast<int>(entry["rank"].as_int());
        player.ants = static_cast<int>(entry["ants"].as_int());
        player.hills = static_cast<int>(entry["hills"].as_int());
        player.ignored_orders = static_cast<int>(entry["ignored_orders"].as_int());
        if (!entry["median_us"].is_null()) {
            player.median_us = entry["median_us"].as_int();
        }
        if (!entry["max_us"].is_null()) {
            player.max_us = entry["max_us"].as_int();
        }
        result.players.push_back(std::move(player));
    }
    return result;
}

} // namespace arena
