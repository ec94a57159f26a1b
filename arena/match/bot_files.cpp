// A bot's files, their digests and fingerprint; see bot_files.hpp.

#include "match/bot_files.hpp"

#include <algorithm>
#include <fstream>
#include <map>

#include "process/sandbox_view.hpp"
#include "util/error.hpp"
#include "util/paths.hpp"
#include "util/sha256.hpp"

namespace arena {

namespace {

namespace fs = std::filesystem;

// Finds the files that make up a bot, digests each and folds the digests into one fingerprint.
// bot_files gathers a folder's tree, then the files outside it that named_paths picks from the
// command. A map keyed by name holds them, so the order in which the file system lists them does
// not matter. A gathered file that cannot be read throws instead of being left out.
BotFile read_bot_file(std::string name, const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Error::system(path.string() + ": cannot read");
    }
    Sha256 hash;
    std::uintmax_t size = 0;
    char block[1 << 16];
    // The last, short block sets the stream's fail state though it holds data; without gcount the
    // end of the file would be missing from the digest.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        hash.update(std::string_view(block, got));
        size += got;
    }
    // Reaching the end also counts as a failed read, so only bad() tells a real error.
    if (in.bad()) {
        throw Error::system(path.string() + ": cannot read");
    }
    return {std::move(name), path, size, hash.hex_digest()};
}

} // namespace

bool is_system_path(const fs::path& path) {
    return in_every_view(path.lexically_normal());
}

NamedPaths named_paths(const std::vector<std::string>& command) {
    NamedPaths named;
    for (const std::string& word : command) {
        const fs::path path = fs::path(word).lexically_normal();
        std::error_code error;
        // Options, relative words and paths that do not exist are passed over, as are system
        // paths.
        if (!path.is_absolute() || is_system_path(path) || !fs::exists(path, error)) {
            continue;
        }
        auto& list = fs::is_directory(path, error) ? named.folders : named.files;
        // Devices, sockets and the like go in neither list.
        if (fs::is_directory(path, error) || fs::is_regular_file(path, error)) {
            if (std::find(list.begin(), list.end(), path) == list.end()) {
                list.push_back(path);
            }
        }
    }
    return named;
}

BotFiles bot_files(const std::vector<std::string>& command, const std::optional<fs::path>& folder) {
    std::map<std::string, fs::path> by_name;
    std::optional<fs::path> root;
    if (folder) {
        root = fs::absolute(*folder).lexically_normal();
        std::error_code error;
        for (fs::recursive_directory_iterator it(*root, error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_regular_file(error)) {
                // Names are relative to the folder, so a copy of it elsewhere gives the same
                // fingerprint.
                by_name.emplace(it->path().lexically_relative(*root).string(), it->path());
            }
        }
        if (error) {
            throw Error::system(root->string() + ": cannot read: " + error.message());
        }
    }
    for (const fs::path& file : named_paths(command).files) {
        // The walk above has already listed the folder's own files.
        if (root && is_within(file, *root)) {
            continue;
        }
        // Two files of one name in different folders keep apart by their
        // whole paths.
        std::string name = file.filename().string();
        if (const auto taken = by_name.find(name);
            taken != by_name.end() && taken->second != file) {
            // With /x/run.py already in as "run.py", /y/run.py becomes "y/run.py".
            name = file.relative_path().string();
        }
        by_name.emplace(name, file);
    }
    BotFiles files;
    for (const auto& [name, path] : by_name) {
        files.files.push_back(read_bot_file(name, path));
    }
    files.fingerprint = fingerprint_of(files.files);
    return files;
}

std::string fingerprint_of(const std::vector<BotFile>& files) {
    Sha256 hash;
    // The order of files counts, and so do their names: a renamed file changes the fingerprint.
    for (const BotFile& file : files) {
        hash.update(file.digest);
        hash.update(" ");
        hash.update(file.name);
        hash.update("\n");
    }
    return hash.hex_digest();
}

} // namespace arena
