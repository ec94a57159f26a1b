#pragma once

// What a tournament knows of each bot beyond its command: the files the
// command names, hashed, so that a bot edited or rebuilt between two runs of
// one tournament is told from the one that played the earlier games.

#include <string>
#include <vector>

namespace arena {

struct FingerprintedFile {
    // Absolute.
    std::string path;
    // SHA-256 of its bytes.
    std::string digest;
};

struct BotFingerprint {
    // The bot as the plan names it.
    std::string bot;
    // SHA-256 over the bot and its files' names and digests.
    std::string fingerprint;
    // The files its command names outside the system folders (its program
    // among them unless the machine provides it), in the order of their names.
    std::vector<FingerprintedFile> files;
};

// Reads and hashes the files named by a bot's resolved command (absolute
// where its words name a file). Throws a system Error naming a file that
// cannot be read.
BotFingerprint fingerprint_bot(const std::string& bot, const std::vector<std::string>& command);

// How a bot's files differ from an earlier fingerprint of it, one phrase per
// file ("/home/me/bot.py changed", "… is new", "… is no longer named"),
// in the order of their paths; empty when the fingerprints agree.
std::vector<std::string> changed_files(const BotFingerprint& before, const BotFingerprint& now);

} // namespace arena
