// Fingerprints of a tournament's bots, made from the files their commands
// name as the league's snapshots are.
#include "tournament/bot_fingerprint.hpp"

#include <map>

#include "match/bot_files.hpp"
#include "util/sha256.hpp"

namespace arena {

BotFingerprint fingerprint_bot(const std::string& bot, const std::vector<std::string>& command) {
    const BotFiles files = bot_files(command);
    BotFingerprint fingerprint;
    fingerprint.bot = bot;
    for (const BotFile& file : files.files) {
        fingerprint.files.push_back({file.path.string(), file.digest});
    }
    // The bot's name goes into the hash, so two bots with the same files still differ. The line
    // break keeps the name apart from the files' fingerprint that follows.
    Sha256 hash;
    hash.update(bot);
    hash.update("\n");
    hash.update(files.fingerprint);
    fingerprint.fingerprint = hash.hex_digest();
    return fingerprint;
}

std::vector<std::string> changed_files(const BotFingerprint& before, const BotFingerprint& now) {
    // Each path maps to its digest before and its digest now. A side that lacks the file keeps an
    // empty string, and the map's order gives the phrases in the order of paths.
    std::map<std::string, std::pair<std::string, std::string>> digests;
    for (const FingerprintedFile& file : before.files) {
        digests[file.path].first = file.digest;
    }
    for (const FingerprintedFile& file : now.files) {
        digests[file.path].second = file.digest;
    }
    std::vector<std::string> changes;
    for (const auto& [path, digest] : digests) {
        const auto& [then, here] = digest;
        // An empty digest stands for an absent file; a SHA-256 in hexadecimal is never empty, so
        // the two cannot be confused.
        if (then.empty()) {
            changes.push_back(path + " is new");
        } else if (here.empty()) {
            changes.push_back(path + " is no longer named");
        } else if (then != here) {
            changes.push_back(path + " changed");
        }
    }
    // Every path and digest agrees here, yet the fingerprints differ. The phrase keeps the list
    // from being empty, which callers take to mean no change.
    if (changes.empty() && before.fingerprint != now.fingerprint) {
        changes.push_back("its files are named differently");
    }
    return changes;
}

} // namespace arena
