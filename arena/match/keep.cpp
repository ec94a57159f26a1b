// What a game's folder keeps; see keep.hpp.

#include "match/keep.hpp"

#include <string>
#include <vector>

#include "util/error.hpp"

namespace arena {

namespace {

// A path that is not there counts as removed: remove_all then deletes nothing and leaves error
// clear. That lets apply_keep name both replay files without looking for them first.
void remove_or_throw(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
        throw Error::system(path.string() + ": cannot remove: " + error.message());
    }
}

// The entries of a folder, listed before any of them is removed.
std::vector<std::filesystem::directory_entry> entries_of(const std::filesystem::path& folder) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code error;
    // A failed open or a failed step sets error and ends the loop, so a partial list never reaches
    // the caller: the check below throws instead.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        entries.push_back(*it);
    }
    if (error) {
        throw Error::system(folder.string() + ": cannot list: " + error.message());
    }
    return entries;
}

bool is_bot_folder(const std::filesystem::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    // The size test is needed because the digit search finds nothing wrong in an empty tail:
    // "bot-" would pass without it. "bot-12" passes, "bot-1a" fails at its "a".
    return entry.is_directory() && name.size() > 4 && name.rfind("bot-", 0) == 0 &&
           name.find_first_not_of("0123456789", 4) == std::string::npos;
}

} // namespace

const char* keep_name(Keep keep) {
    switch (keep) {
    case Keep::all:
        return "all";
    case Keep::replays:
        return "replays";
    case Keep::results:
        return "results";
    }
    // Reached only with a value outside the enumeration.
    return "all";
}

std::optional<Keep> keep_from_name(std::string_view name) {
    // Comparing through keep_name keeps both directions in step, but a new Keep value must be
    // added to this list too, or its name is not recognised.
    for (Keep keep : {Keep::all, Keep::replays, Keep::results}) {
        if (name == keep_name(keep)) {
            return keep;
        }
    }
    return std::nullopt;
}

void apply_keep(const std::filesystem::path& folder, Keep keep) {
    if (keep == Keep::all) {
        return;
    }
    for (const auto& entry : entries_of(folder)) {
        if (!is_bot_folder(entry)) {
            continue;
        }
        // A bot's folder keeps only the arena's own notes on the bot.
        for (const auto& file : entries_of(entry.path())) {
            // Folders go as well, with all they hold, so the bot's working folder is removed here.
            if (file.path().filename() != "game.log") {
                remove_or_throw(file.path());
            }
        }
    }
    if (keep == Keep::results) {
        for (const char* name : {"replay.json", "replay.html"}) {
            remove_or_throw(folder / name);
        }
    }
}

} // namespace arena
