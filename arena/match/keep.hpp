#pragma once

// What a finished game's folder keeps, and removing the rest.

#include <filesystem>
#include <optional>
#include <string_view>

namespace arena {

// What a finished game's folder keeps. The table and the ratings of a
// tournament need only result.json; the replay is for watching a game, the
// bots' folders (their traces, transcripts and standard error) for debugging
// one.
enum class Keep {
    // Everything.
    all,
    // result.json, the replay, arena-output.txt and each bot's game.log.
    replays,
    // result.json, arena-output.txt and each bot's game.log.
    results,
};

const char* keep_name(Keep keep);
std::optional<Keep> keep_from_name(std::string_view name);

// Removes from a finished game's folder what keep does not keep. Throws a
// system Error naming what could not be removed.
void apply_keep(const std::filesystem::path& folder, Keep keep);

} // namespace arena
