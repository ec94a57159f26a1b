#pragma once

// Where a game's files lie in its folder. The arena's own files (the result,
// the replay, each bot's logs) lie where no bot can write; each bot has a
// working folder of its own below its seat's folder, which is all a confined
// bot may write:
//
//     result.json  replay.json  replay.html
//     bot-<seat>/game.log  bot-<seat>/transcript.txt  bot-<seat>/stderr.txt
//     bot-<seat>/work/     the bot's working folder
//
// Readers of finished games look for the arena's files only there.

#include <filesystem>
#include <string_view>

namespace arena {

inline constexpr std::string_view kResultName = "result.json";
inline constexpr std::string_view kReplayName = "replay.json";
inline constexpr std::string_view kReplayPageName = "replay.html";
// A tournament's folder holds its plan, beside its games' folders.
inline constexpr std::string_view kPlanName = "plan.json";

// The folder of the arena's files on the bot of a seat, and the bot's own
// working folder within it.
std::filesystem::path seat_folder(const std::filesystem::path& game, int seat);
std::filesystem::path work_folder(const std::filesystem::path& game, int seat);

// Whether a folder is a game's: it holds the arena's files of a game or the
// folder of its first seat. Only the arena writes there, so no bot can make
// a folder of its own look like one to a reader outside its game.
bool holds_game_files(const std::filesystem::path& folder);

// Whether a folder is a game's or a tournament's: no bot may look into one
// of another game.
bool holds_arena_files(const std::filesystem::path& folder);

} // namespace arena
