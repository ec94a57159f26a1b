#pragma once

// What a confined bot sees of the file system: the system folders, what its
// command names and the installation of its program read-only, its own
// folder writable, and the game's folder hidden wherever the rest would show
// it. The view is a list of bwrap options, mount by mount.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process/sandbox.hpp"

namespace arena {

// The bwrap options that build a file system, mount by mount, keeping track
// of what exists in it so that the folders a mount needs are made (readable
// for every user) before it.
class View {
public:
    // The system folders read-only, /proc, /dev and a /tmp and /dev/shm of
    // their own (of tmp_bytes each where bubblewrap can size them); a
    // tmp_folder of the host is the /tmp instead, when given, and a
    // dev_folder the /dev.
    void system(bool sized_tmp, std::uint64_t tmp_bytes,
                const std::filesystem::path& tmp_folder = {},
                const std::filesystem::path& dev_folder = {});
    void read_only(const std::filesystem::path& path);
    void hide(const std::filesystem::path& folder);
    // A file of the host that stays in sight but leads nowhere: an empty
    // device in its place.
    void cover_file(const std::filesystem::path& file);
    void writable(const std::filesystem::path& folder);

    // The mounts that show the host's files.
    std::vector<std::filesystem::path> shown() const;
    const std::vector<std::string>& args() const { return args_; }

private:
    struct Root {
        std::filesystem::path at;
        bool shows_host;
    };

    void add(std::initializer_list<std::string> words);
    bool exists(const std::filesystem::path& path) const;
    void make_parents(const std::filesystem::path& path);

    std::vector<std::string> args_;
    std::vector<Root> roots_;
    std::vector<std::filesystem::path> made_;
};

// The view of one confined bot.
View bot_view(const SandboxRequest& request, bool sized_tmp);

// Everything a bot may read of the host besides the system folders: what its
// command names, its program's installation, what it was given and the
// launcher of its inside step, each the outermost of those that hold one
// another.
std::vector<std::filesystem::path> readable_paths(const SandboxRequest& request);

// The interpreter line of a script: the interpreter and its first argument.
std::optional<std::pair<std::string, std::string>>
interpreter_of(const std::filesystem::path& file);

// Whether a path lies in one of the system folders that every bot sees.
bool in_every_view(const std::filesystem::path& path);

// The folders that make a program run where it is installed: the folder of
// each link on the way to it and of the file itself, one level up for a bin/,
// sbin/ or shims/ folder (a virtual environment, a version manager's shims, a
// prefix), and the same for the interpreter of a script, also one found in
// PATH through env.
std::vector<std::filesystem::path> program_folders(const std::filesystem::path& program);

} // namespace arena
