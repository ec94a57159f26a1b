// A league's folder opened, made and locked; see league.hpp.

#include "league/league.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/file.h>
#include <unistd.h>

#include "map/map.hpp"
#include "match/bot_files.hpp"
#include "util/errno_text.hpp"
#include "util/error.hpp"
#include "util/files.hpp"
#include "util/options.hpp"
#include "util/sha256.hpp"

namespace arena {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Creates a league's folder together with its database, opens the pair again later, and keeps a
// second runner off an SQLite league. create checks its input before writing, then fills the
// folder and the database, and writes league.json last, because that file is what marks a folder
// as a league. open reads it, connects, and compares the uid stored on both sides before handing
// out a League. The runner lock is a file lock that lock_for_runner takes and runner_alive probes;
// a PostgreSQL league is asked for its live runners through the store instead.
constexpr const char* kLeagueFile = "league.json";
constexpr const char* kSqliteFile = "league.sqlite";
constexpr const char* kLockFile = "runner.lock";
constexpr int kLeagueVersion = 1;

// Each digit takes the low four bits of one random draw, so 16 digits carry 64 bits. The same uid
// goes into league.json and the database, where open compares them.
std::string fresh_uid() {
    std::random_device device;
    std::string uid;
    static const char* const kHex = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        uid += kHex[device() & 15];
    }
    return "league-" + uid;
}

// Copies the maps into the league's maps/ folder, each under its own file
// name (made unique), and describes them.
std::vector<LeagueMap> copy_maps(const fs::path& folder, const std::vector<fs::path>& maps) {
    std::vector<LeagueMap> copied;
    fs::create_directories(folder / "maps");
    for (const fs::path& map : maps) {
        const MapData data = load_map(map);
        const std::string bytes = read_file(map);
        std::string name = map.filename().string();
        // Only names already copied in this call are compared. Three maps called x.map from
        // different folders become x.map, x-2.map and x-3.map; the number is put on the original
        // stem each time, so suffixes do not pile up.
        for (int n = 2; std::any_of(copied.begin(), copied.end(),
                                    [&](const LeagueMap& m) { return m.file == "maps/" + name; });
             ++n) {
            name = map.stem().string() + "-" + std::to_string(n) + map.extension().string();
        }
        write_file_atomically(folder / "maps" / name, bytes);
        // The hash is taken over the same bytes that were written, not over a second read, so it
        // describes the league's copy even if the source file changes meanwhile.
        copied.push_back({"maps/" + name, data.players, sha256_hex(bytes)});
    }
    return copied;
}

// The folder's own description of its league.
struct LeagueFile {
    std::string database;
    std::string uid;
};

LeagueFile read_league_file(const fs::path& folder) {
    const fs::path file = folder / kLeagueFile;
    std::error_code error;
    // With an error code exists does not throw; a path that cannot be examined counts as holding
    // no league.
    if (!fs::exists(file, error)) {
        throw Error::input(folder.string() + " holds no league (no " + kLeagueFile +
                           "; make one with arena league new)");
    }
    try {
        const Json json = Json::parse(read_file(file));
        if (json.at("version").get<int>() != kLeagueVersion) {
            throw Error::input(file.string() + ": a league of another version");
        }
        return {json.at("database").get<std::string>(), json.at("uid").get<std::string>()};
    } catch (const Json::exception& bad) {
        // Malformed JSON, a missing key and a value of the wrong type all arrive here and become
        // input errors naming the file. The version error above is no Json::exception and passes
        // through unchanged.
        throw Error::input(file.string() + ": " + bad.what());
    }
}

// Any value other than the word sqlite is taken as a PostgreSQL address.
std::unique_ptr<Database> connect(const fs::path& folder, const std::string& database) {
    if (database == "sqlite") {
        return open_sqlite((folder / kSqliteFile).string());
    }
    return open_postgresql(database);
}

std::string holder_of(int fd) {
    char text[64] = {};
    // Reads at most 63 bytes from offset 0. An empty or unreadable file gives an empty result, and
    // the caller's message then simply leaves the process out.
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    std::string pid = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) {
        pid.pop_back();
    }
    return pid.empty() ? "" : " (process " + pid + ")";
}

} // namespace

bool is_bot_name(const std::string& name) {
    // Refusing a leading dot also rules out "." and "..", which would lead out of the bot's own
    // folder when the name is used in a path.
    return !name.empty() && name.size() <= 64 && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               // isalnum is undefined for negative values, which a plain char can hold for bytes
               // above 127, hence the cast.
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' ||
                      c == '-';
           });
}

std::vector<std::string> League::create(const NewLeague& asked) {
    const fs::path folder = fs::absolute(asked.folder).lexically_normal();
    std::error_code error;
    if (fs::exists(folder / kLeagueFile, error)) {
        throw Error::input(folder.string() + " already holds a league");
    }
    if (fs::exists(folder, error) && !fs::is_empty(folder, error)) {
        throw Error::input(folder.string() + " is not empty; a league starts in a new folder");
    }
    if (asked.maps.empty()) {
        throw Error::input("a league needs at least one map");
    }
    // Every map is loaded once here for its errors alone, so that a bad one is reported before any
    // folder is made.
    for (const fs::path& map : asked.maps) {
        load_map(map);
    }
    std::vector<std::string> notes;
    std::string kept = "sqlite";
    if (asked.database) {
        kept = url_without_password(*asked.database);
        if (kept != *asked.database) {
            notes.push_back("the database's password is not kept in " +
                            (folder / kLeagueFile).string() +
                            ": give it to later commands in PGPASSWORD or ~/.pgpass, or with "
                            "--db again");
        }
    }
    // Must be read before the first create_directories, since the cleanup below uses it to decide
    // whether the folder itself may be removed.
    const bool made = !fs::exists(folder, error);
    try {
        fs::create_directories(folder / "games");
        fs::create_directories(folder / "bots");
        LeagueSettings settings;
        settings.maps = copy_maps(folder, asked.maps);
        settings.play_options = asked.play_options;
        settings.keep = asked.keep;
        settings.seed = asked.seed;
        const std::string uid = fresh_uid();
        // The connection uses the address as given, password included, while league.json gets the
        // one in kept.
        LeagueStore store(connect(folder, asked.database.value_or("sqlite")));
        store.create(settings, uid);
        write_file_atomically(
            folder / kLeagueFile,
            Json{{"version", kLeagueVersion}, {"database", kept}, {"uid", uid}}.dump() + "\n");
    } catch (...) {
        // A folder that was there before, found empty above, stays and loses only the parts made
        // here. The removals take an error code so that a failed one cannot replace the exception
        // being rethrown.
        if (made) {
            fs::remove_all(folder, error);
        } else {
            for (const char* part :
                 {"games", "bots", "maps", kSqliteFile, "league.sqlite-wal", "league.sqlite-shm"}) {
                fs::remove_all(folder / part, error);
            }
        }
        throw;
    }
    return notes;
}

League::League(fs::path folder, std::unique_ptr<LeagueStore> store, bool sqlite, std::string uid)
    : folder_(std::move(folder)), store_(std::move(store)), sqlite_(sqlite), uid_(std::move(uid)) {}

League League::open(const fs::path& given, const std::optional<std::string>& database) {
    const fs::path folder = fs::absolute(given).lexically_normal();
    const LeagueFile file = read_league_file(folder);
    // An address for an SQLite league is refused rather than ignored, so nobody believes they are
    // working on another database.
    if (database && file.database == "sqlite") {
        throw Error::input(folder.string() + " keeps its record in " + kSqliteFile +
                           "; --db names the database of a PostgreSQL league");
    }
    auto store = std::make_unique<LeagueStore>(connect(folder, database.value_or(file.database)));
    const LeagueInfo info = store->info();
    // An address can reach a working database that holds a different league; without this
    // comparison its results would be mixed with this folder's bots and games.
    if (info.uid != file.uid) {
        throw Error::input(store->database().name() + " holds league " + info.uid + ", but " +
                           (folder / kLeagueFile).string() + " names league " + file.uid);
    }
    return League(folder, std::move(store), file.database == "sqlite", file.uid);
}

std::vector<std::string> League::command_of(const LeagueBot& bot) const {
    std::vector<std::string> words = bot.command.words;
    // inside holds the positions of the words that are paths within the league. Only the copy is
    // changed, so the bot's recorded command stays relative to the folder.
    for (const std::size_t word : bot.command.inside) {
        words[word] = (folder_ / words[word]).string();
    }
    return words;
}

UniqueFd League::lock_for_runner() {
    // The file is opened without truncation because it may hold the number of the running holder,
    // which the message below reads. O_CLOEXEC keeps the descriptor, and the lock with it, from
    // programs started later through exec.
    UniqueFd lock(::open((folder_ / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!lock.valid()) {
        throw Error::system((folder_ / kLockFile).string() + ": cannot open: " + errno_text(errno));
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        throw Error::input("another runner is already at work on " + folder_.string() +
                           holder_of(lock.get()) +
                           ": an SQLite league has one runner (give it more --jobs), "
                           "a PostgreSQL league any number");
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Emptied first, and only once the lock is held: writing 99 over 12345 would otherwise leave
    // the old digits 45 on a second line.
    if (::ftruncate(lock.get(), 0) != 0 ||
        ::pwrite(lock.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // The number only helps the message of a second runner.
    }
    // The lock lasts as long as this descriptor, so the caller must keep it for the whole run. The
    // file remains afterwards; its presence alone does not mean that a runner is at work.
    return lock;
}

bool League::runner_alive(std::int64_t lease_ms) {
    if (!sqlite_) {
        return store_->live_runners(lease_ms) > 0;
    }
    // Opened without O_CREAT, so asking leaves no file behind; a missing file means no runner has
    // taken the lock. lease_ms plays no part for SQLite.
    UniqueFd lock(::open((folder_ / kLockFile).c_str(), O_RDONLY | O_CLOEXEC));
    if (!lock.valid()) {
        return false;
    }
    // A shared lock is refused while a runner holds the exclusive one, yet several callers asking
    // at once do not take each other for a runner.
    if (::flock(lock.get(), LOCK_SH | LOCK_NB) != 0) {
        return true;
    }
    ::flock(lock.get(), LOCK_UN);
    return false;
}

Settings game_settings(const LeagueSettings& league) {
    Settings settings;
    OptionParser parser("league");
    add_settings_options(parser, settings);
    try {
        // The options are registered against settings, so parsing fills it in place, and options
        // the league does not mention keep their defaults.
        parser.parse(league.play_options);
    } catch (const Error& error) {
        throw Error::input(std::string("the league's game settings: ") + error.what());
    }
    return settings;
}

} // namespace arena
