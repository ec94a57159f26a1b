#pragma once

// The files that make a bot what it is, beyond the words of its command: the
// program and the scripts its words name, or a whole folder of its own, each
// with a digest, and one fingerprint over them all. Two bots with the same
// fingerprint run the same files, so a program rebuilt or a script edited in
// place is told from the one before.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace arena {

// What the words of a resolved command (absolute where they name a file, as
// resolve_bot leaves them) name outside the system folders, which every
// machine has of its own: regular files, and folders.
struct NamedPaths {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders;
};
NamedPaths named_paths(const std::vector<std::string>& command);

// Whether a path lies in one of the system folders (/usr, /bin, /lib, /etc,
// /opt, …) that every confined bot sees: a program there belongs to the
// machine, not to the bot.
bool is_system_path(const std::filesystem::path& path);

struct BotFile {
    // The file's name within the bot: its file name for a file the command
    // names, its path below the folder for a file of the bot's folder.
    std::string name;
    std::filesystem::path path;
    std::uintmax_t size = 0;
    // SHA-256 of the file's bytes.
    std::string digest;
};

struct BotFiles {
    // In the order of their names.
    std::vector<BotFile> files;
    // SHA-256 over every file's name and digest: the same for a copy of the
    // files elsewhere, different as soon as one byte or name differs.
    std::string fingerprint;
};

// The files the command names and, with a folder, every regular file below
// it, read and fingerprinted. A file the command names inside the folder is
// counted once, under its name in the folder. Throws a system Error naming
// a file that cannot be read.
BotFiles bot_files(const std::vector<std::string>& command,
                   const std::optional<std::filesystem::path>& folder = std::nullopt);

// The fingerprint of files already listed with their names and digests.
std::string fingerprint_of(const std::vector<BotFile>& files);

} // namespace arena
