#pragma once

// The live trace of a watched game, written turn by turn while it is played.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/world.hpp"
#include "replay/drawings.hpp"
#include "replay/replay.hpp"
#include "result/result.hpp"
#include "util/json_writer.hpp"
#include "util/unique_fd.hpp"

namespace arena {

// The live trace of a game: written only when the game is watched, so that a
// page can follow it turn by turn, also from another process. One JSON record
// per line, each appended with a single write: first the replay as it stands
// after the load (turn 0), then one record per resolved turn with what the
// turn changed, then an end record. It is removed when the game's replay is in
// place, which then holds everything the trace held.
inline constexpr std::string_view kLiveTraceName = "live.jsonl.tmp";

class LiveTrace {
public:
    // Creates the trace in the game's folder and writes its first record,
    // start_replay: the replay after the load, as replay_json() writes it
    // with the players' ignored orders and standard error lines so far.
    // Throws a system Error naming the file when it cannot be written.
    LiveTrace(const std::filesystem::path& folder, const World& world,
              const std::vector<PlayerResult>& players, const StderrByPlayer& stderr_lines,
              std::string_view start_replay);

    // Appends the record of the turn the world has just resolved, with the
    // orders ignored and the standard error lines (and the drawings among
    // them) that came since the last record.
    void add_turn(const World& world, const std::vector<PlayerResult>& players,
                  const StderrByPlayer& stderr_lines);

    // Appends the end record and removes the trace.
    void finish(const std::string& end_reason);

private:
    void write_moves(json::Writer& out, const World& world);
    void write_ant_changes(json::Writer& out, const World& world);
    void write_food_changes(json::Writer& out, const World& world);
    void write_new_ignored(json::Writer& out, const std::vector<PlayerResult>& players);
    void write_new_stderr(json::Writer& out, const StderrByPlayer& stderr_lines);
    void append(std::string record);

    std::filesystem::path path_;
    Geometry geometry_;
    UniqueFd file_;
    // What the records so far have told: the ants alive after the last turn
    // (by number, in order) and their cells, the food still on the map, and
    // how many ants and food items there were.
    std::vector<std::size_t> live_ants_;
    std::vector<int> live_cells_;
    std::vector<std::size_t> food_on_map_;
    std::size_t ants_told_ = 0;
    std::size_t food_told_ = 0;
    std::vector<std::size_t> stderr_told_;
    std::vector<std::size_t> ignored_told_;
    std::vector<DrawingReader> drawings_;
    // The move letters of a turn, kept to save their allocation.
    std::string letters_;
};

} // namespace arena
