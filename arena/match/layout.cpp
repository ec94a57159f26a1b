// The paths of a game's files; see layout.hpp.

#include "match/layout.hpp"

#include <string>

namespace arena {

// Seat 0 of game g gives g/bot-0. apply_keep finds the bots' folders by this same pattern, so the
// two must change together.
std::filesystem::path seat_folder(const std::filesystem::path& game, int seat) {
    return game / ("bot-" + std::to_string(seat));
}

std::filesystem::path work_folder(const std::filesystem::path& game, int seat) {
    return seat_folder(game, seat) / "work";
}

bool holds_game_files(const std::filesystem::path& folder) {
    std::error_code error;
    for (const std::string_view name : {kResultName, kReplayName, kReplayPageName}) {
        // symlink_status looks at the link itself, so even a link that leads nowhere counts as a
        // game's file.
        if (std::filesystem::exists(std::filesystem::symlink_status(folder / name, error))) {
            return true;
        }
    }
    // A game that has written none of those files yet is still known by its first seat's folder. A
    // link by that name does not count.
    return std::filesystem::is_directory(
        std::filesystem::symlink_status(seat_folder(folder, 0), error));
}

bool holds_arena_files(const std::filesystem::path& folder) {
    std::error_code error;
    return holds_game_files(folder) ||
           std::filesystem::exists(std::filesystem::symlink_status(folder / kPlanName, error));
}

} // namespace arena
