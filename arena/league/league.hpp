#pragma once

// A league's folder: league.json (which database holds the record), the maps
// the league plays on, the bots' snapshots (bots/NAME/) and the games'
// folders (games/). Opening it connects to its database and checks that the
// two belong together.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "league/store.hpp"
#include "match/bots.hpp"
#include "util/error.hpp"
#include "util/unique_fd.hpp"

namespace arena {

// What "league new" is asked for.
struct NewLeague {
    std::filesystem::path folder;
    // As given; copied into the league.
    std::vector<std::filesystem::path> maps;
    std::vector<std::string> play_options;
    std::string keep = "results";
    std::uint32_t seed = 0;
    // A postgresql:// address, or nothing for an SQLite file in the folder.
    std::optional<std::string> database;
};

class League {
public:
    // Makes the folder and the database, or nothing at all. Returns what the
    // user should know (a password not kept), one line each.
    static std::vector<std::string> create(const NewLeague& asked);
    // database overrides the address league.json keeps (to give a password).
    static League open(const std::filesystem::path& folder,
                       const std::optional<std::string>& database = std::nullopt);

    // Absolute.
    const std::filesystem::path& folder() const { return folder_; }
    LeagueStore& store() { return *store_; }
    bool is_sqlite() const { return sqlite_; }
    const std::string& uid() const { return uid_; }

    // The words a bot runs, its snapshot's paths made absolute here.
    std::vector<std::string> command_of(const LeagueBot& bot) const;

    // An SQLite league has one runner: this takes its lock, or throws an
    // input Error naming the runner that holds it.
    UniqueFd lock_for_runner();
    // Whether a runner is at work on the league now.
    bool runner_alive(std::int64_t lease_ms);

private:
    League(std::filesystem::path folder, std::unique_ptr<LeagueStore> store, bool sqlite,
           std::string uid);

    std::filesystem::path folder_;
    std::unique_ptr<LeagueStore> store_;
    bool sqlite_ = true;
    std::string uid_;
};

// Adds a bot: its files copied into the league and fingerprinted, then
// recorded. Throws an input Error (a name taken, a folder its command names
// that would not be copied) before anything is written.
LeagueBot add_bot(League& league, const std::string& name, const BotEntry& bot,
                  const std::optional<std::filesystem::path>& files);

// Whether a name can be a league bot's: letters, digits, ".", "_" and "-",
// not starting with "." and at most 64 characters, as it goes into paths and
// addresses.
bool is_bot_name(const std::string& name);

// The settings of the league's games, read back from the options of arena
// play that the league keeps; an input Error when they are not options the
// arena wrote.
Settings game_settings(const LeagueSettings& league);

} // namespace arena
