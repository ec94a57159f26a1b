// A bot added to a league is a snapshot: the files its command names (or the
// folder given with --files) are copied into the league's bots/NAME/, made
// read-only, fingerprinted, and the league runs the copy, so that a bot once
// rated never changes.

#include <fstream>
#include <sys/stat.h>

#include "league/league.hpp"
#include "match/bot_files.hpp"
#include "util/error.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"

namespace arena {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMostBytes = std::uintmax_t{1} << 30;
constexpr std::size_t kMostFiles = 100'000;

void check_size(const std::string& name, const BotFiles& files) {
    std::uintmax_t bytes = 0;
    for (const BotFile& file : files.files) {
        bytes += file.size;
    }
    if (bytes > kMostBytes || files.files.size() > kMostFiles) {
        throw Error::input("bot " + name + ": its files (" + std::to_string(files.files.size()) +
                           " files, " + size_in_words(static_cast<std::size_t>(bytes)) +
                           ") are more than a league copies (" + size_in_words(kMostBytes) + ", " +
                           std::to_string(kMostFiles) + " files)");
    }
}

// Copies one file, readable by everyone (a confined bot may run as another
// user) and writable by no one, executable where the original is.
void copy_file(const BotFile& file, const fs::path& to) {
    fs::create_directories(to.parent_path());
    const std::string bytes = read_file(file.path, kMostBytes);
    write_file_atomically(to, bytes);
    std::error_code error;
    const fs::perms original = fs::status(file.path, error).permissions();
    const bool runs = (original & fs::perms::owner_exec) != fs::perms::none;
    fs::permissions(to, runs ? fs::perms(0555) : fs::perms(0444), error);
    if (error) {
        throw Error::system(to.string() + ": cannot set its permissions: " + error.message());
    }
}

// The folder is made even for a command of the machine's programs alone,
// which has nothing to copy.
void copy_files(const BotFiles& files, const fs::path& folder) {
    fs::create_directories(folder);
    for (const BotFile& file : files.files) {
        copy_file(file, folder / file.name);
    }
}

// The words, each naming a copied file or a place in the copied folder,
// made relative to the league.
KeptCommand kept_command(const std::vector<std::string>& words, const BotFiles& files,
                         const std::optional<fs::path>& root, const std::string& snapshot) {
    KeptCommand kept;
    kept.words = words;
    for (std::size_t w = 0; w < words.size(); ++w) {
        const fs::path path = fs::path(words[w]).lexically_normal();
        if (!path.is_absolute()) {
            continue;
        }
        std::optional<std::string> inside;
        if (root && is_within(path, *root)) {
            inside =
                (fs::path(snapshot) / path.lexically_relative(*root)).lexically_normal().string();
        } else {
            for (const BotFile& file : files.files) {
                if (file.path == path) {
                    inside = snapshot + "/" + file.name;
                }
            }
        }
        if (inside) {
            kept.words[w] = *inside;
            kept.inside.push_back(w);
        }
    }
    return kept;
}

} // namespace

LeagueBot add_bot(League& league, const std::string& name, const BotEntry& bot,
                  const std::optional<fs::path>& files_folder) {
    if (!is_bot_name(name)) {
        throw Error::input("\"" + name +
                           "\" cannot name a league's bot: use letters, digits, \".\", \"_\" "
                           "and \"-\" (NAME=COMMAND)");
    }
    if (const auto known = league.store().bot_named(name)) {
        throw Error::input("the league already has a bot named " + name +
                           "; add the new version under a name of its own (NAME=COMMAND)");
    }
    std::optional<fs::path> root;
    if (files_folder) {
        root = fs::absolute(*files_folder).lexically_normal();
        std::error_code error;
        if (!fs::is_directory(*root, error)) {
            throw Error::input("--files " + files_folder->string() + ": not a folder");
        }
    }
    for (const fs::path& folder : named_paths(bot.command).folders) {
        if (!root || !is_within(folder, *root)) {
            throw Error::input("bot " + name + ": its command names the folder " + folder.string() +
                               ", which a league copies only when given with --files " +
                               folder.string());
        }
    }
    const BotFiles files = bot_files(bot.command, root);
    check_size(name, files);
    const std::string snapshot = "bots/" + name;
    const fs::path target = league.folder() / snapshot;
    const fs::path building = league.folder() / "bots" / ("." + name + ".copying");
    std::error_code error;
    fs::remove_all(building, error);
    fs::remove_all(target, error);
    try {
        copy_files(files, building);
        // A file that changed while it was copied would make a snapshot that
        // matches neither version.
        const BotFiles copied = bot_files({}, building);
        if (copied.fingerprint != files.fingerprint) {
            throw Error::input("bot " + name +
                               ": its files changed while they were copied; add "
                               "it again");
        }
        fs::rename(building, target);
        NewBot record;
        record.name = name;
        record.given = bot.given;
        record.command = kept_command(bot.command, files, root, snapshot);
        record.fingerprint = files.fingerprint;
        for (const BotFile& file : files.files) {
            record.files.push_back(file.name);
        }
        return league.store().add_bot(record);
    } catch (...) {
        fs::remove_all(building, error);
        fs::remove_all(target, error);
        throw;
    }
}

} // namespace arena
