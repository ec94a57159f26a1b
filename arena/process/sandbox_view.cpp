// The folders a confined bot sees; see sandbox_view.hpp.

#include "process/sandbox_view.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "process/child.hpp"
#include "process/program.hpp"
#include "process/sandbox_conceal.hpp"
#include "util/environment.hpp"
#include "util/paths.hpp"

namespace arena {

namespace {

namespace fs = std::filesystem;

// What every confined bot sees of the system, read-only. Where one of them is
// a link (/bin to usr/bin), the sandbox gets the same link.
constexpr const char* kSystemFolders[] = {"/usr", "/etc",   "/opt",   "/bin",   "/sbin",
                                          "/lib", "/lib32", "/lib64", "/libx32"};

fs::path home_folder() {
    if (const char* home = environment_value("HOME"); home != nullptr && *home == '/') {
        return fs::path(home).lexically_normal();
    }
    passwd account{};
    passwd* user = nullptr;
    char buffer[16384];
    if (::getpwuid_r(::getuid(), &account, buffer, sizeof buffer, &user) == 0 && user != nullptr &&
        user->pw_dir != nullptr) {
        return fs::path(user->pw_dir).lexically_normal();
    }
    return "/";
}

// A folder that holds the user's home (or is it) is never made visible whole:
// a file there is made visible alone.
bool too_broad(const fs::path& folder) {
    return is_within(home_folder(), folder);
}

bool in_system_folder(const fs::path& path) {
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                       [&](const char* folder) { return is_within(path, folder); });
}

// The folder that holds a program's installation, judged from its path.
fs::path installation_of(const fs::path& program) {
    fs::path folder = program.parent_path();
    const std::string name = folder.filename().string();
    if ((name == "bin" || name == "sbin" || name == "shims") && !too_broad(folder.parent_path())) {
        return folder.parent_path();
    }
    return folder;
}

std::optional<std::pair<std::string, std::string>> read_interpreter_line(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char start[2] = {};
    if (!in.read(start, 2) || start[0] != '#' || start[1] != '!') {
        return std::nullopt;
    }
    // The kernel reads no more of the line than this either.
    char text[256] = {};
    in.getline(text, sizeof text);
    const std::string_view line(text);
    std::vector<std::string> words;
    std::size_t at = 0;
    while (words.size() < 2 && at < line.size()) {
        const std::size_t start_of_word = line.find_first_not_of(" \t\r", at);
        if (start_of_word == std::string_view::npos) {
            break;
        }
        at = std::min(line.find_first_of(" \t\r", start_of_word), line.size());
        words.emplace_back(line.substr(start_of_word, at - start_of_word));
    }
    if (words.empty()) {
        return std::nullopt;
    }
    return std::pair{words[0], words.size() > 1 ? words[1] : std::string()};
}

void add_program_folders(const fs::path& program, int depth, std::vector<fs::path>& folders) {
    constexpr int kMaxInterpreters = 4;
    constexpr int kMaxLinks = 40;
    if (depth > kMaxInterpreters || !program.is_absolute()) {
        return;
    }
    fs::path current = program.lexically_normal();
    for (int link = 0; link < kMaxLinks; ++link) {
        folders.push_back(installation_of(current));
        std::error_code error;
        if (!fs::is_symlink(current, error)) {
            break;
        }
        const fs::path target = fs::read_symlink(current, error);
        if (error) {
            break;
        }
        current = (current.parent_path() / target).lexically_normal();
    }
    const auto interpreter = read_interpreter_line(current);
    if (!interpreter) {
        return;
    }
    // "#!/usr/bin/env python3" runs the python3 that PATH names.
    if (fs::path(interpreter->first).filename() == "env" && !interpreter->second.empty() &&
        interpreter->second.front() != '-') {
        if (const auto found = find_program(interpreter->second, "/")) {
            add_program_folders(*found, depth + 1, folders);
        }
        return;
    }
    add_program_folders(interpreter->first, depth + 1, folders);
}

// The folders (or, in a folder too broad to show, the files) that the words of
// a command name.
std::vector<fs::path> command_paths(const std::vector<std::string>& command) {
    std::vector<fs::path> paths;
    for (const std::string& word : command) {
        const fs::path path = fs::path(word).lexically_normal();
        std::error_code error;
        if (!path.is_absolute() || !fs::exists(path, error)) {
            continue;
        }
        const fs::path folder = fs::is_directory(path, error) ? path : path.parent_path();
        if (!too_broad(folder)) {
            paths.push_back(folder);
        } else if (folder != path) {
            paths.push_back(path);
        }
    }
    return paths;
}

// Keeps the outermost of paths that hold one another, and none that the
// system folders already show or that do not exist.
std::vector<fs::path> outermost(std::vector<fs::path> paths) {
    std::sort(paths.begin(), paths.end());
    std::vector<fs::path> kept;
    for (const fs::path& path : paths) {
        std::error_code error;
        if (in_system_folder(path) || path == "/" || !fs::exists(path, error)) {
            continue;
        }
        if (kept.empty() || !is_within(path, kept.back())) {
            kept.push_back(path);
        }
    }
    return kept;
}

// The folder that hides the game from a bot: where the game folder lies in a
// folder the bot sees, the first folder on the way down to it. Paths are
// compared as the system resolves them, so that a link cannot show the game
// under another name.
std::optional<fs::path> cover_for(const fs::path& game, const fs::path& shown) {
    std::error_code error;
    const fs::path real_game = fs::weakly_canonical(game, error);
    const fs::path real_shown = fs::weakly_canonical(shown, error);
    if (error || !is_within(real_game, real_shown)) {
        return std::nullopt;
    }
    if (real_game == real_shown) {
        return shown;
    }
    return shown / *real_game.lexically_relative(real_shown).begin();
}

std::vector<fs::path> shown_paths(const SandboxRequest& request) {
    std::vector<fs::path> visible = command_paths(request.command);
    for (const fs::path& folder : program_folders(request.program)) {
        visible.push_back(too_broad(folder) ? request.program : folder);
    }
    visible.insert(visible.end(), request.read_only.begin(), request.read_only.end());
    visible.push_back(launcher_program());
    return outermost(visible);
}

} // namespace

void View::system(bool sized_tmp, std::uint64_t tmp_bytes, const fs::path& tmp_folder,
                  const fs::path& dev_folder) {
    for (const char* folder : kSystemFolders) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(folder, error);
        if (fs::is_symlink(status)) {
            add({"--symlink", fs::read_symlink(folder, error).string(), folder});
        } else if (fs::is_directory(status)) {
            add({"--ro-bind", folder, folder});
        } else {
            continue;
        }
        roots_.push_back({folder, true});
    }
    add({"--proc", "/proc"});
    if (dev_folder.empty()) {
        add({"--dev", "/dev"});
    } else {
        add({"--dev-bind", dev_folder.string(), "/dev"});
    }
    // Files in /tmp and /dev/shm take memory, so they get the bot's limit;
    // the rest of /dev is read-only (a dev_folder is so already). /tmp comes
    // first of all that the bot sees below it, so that it hides none of
    // them.
    if (!tmp_folder.empty()) {
        add({"--bind", tmp_folder.string(), "/tmp"});
    }
    for (const char* folder : {"/tmp", "/dev/shm"}) {
        if (!tmp_folder.empty() && folder == std::string_view("/tmp")) {
            continue;
        }
        add({"--perms", "1777"});
        if (sized_tmp && tmp_bytes > 0) {
            add({"--size", std::to_string(tmp_bytes)});
        }
        add({"--tmpfs", folder});
    }
    if (dev_folder.empty()) {
        add({"--remount-ro", "/dev"});
    }
    roots_.push_back({"/tmp", false});
}

void View::read_only(const fs::path& path) {
    make_parents(path);
    add({"--ro-bind", path.string(), path.string()});
    roots_.push_back({path, true});
}

void View::hide(const fs::path& folder) {
    add({"--tmpfs", folder.string()});
    roots_.push_back({folder, false});
}

void View::cover_file(const fs::path& file) {
    add({"--ro-bind", "/dev/null", file.string()});
}

void View::writable(const fs::path& folder) {
    make_parents(folder);
    add({"--bind", folder.string(), folder.string()});
    roots_.push_back({folder, true});
}

std::vector<fs::path> View::shown() const {
    std::vector<fs::path> folders;
    for (const Root& root : roots_) {
        if (root.shows_host) {
            folders.push_back(root.at);
        }
    }
    return folders;
}

void View::add(std::initializer_list<std::string> words) {
    args_.insert(args_.end(), words.begin(), words.end());
}

bool View::exists(const fs::path& path) const {
    if (path == "/" || std::find(made_.begin(), made_.end(), path) != made_.end()) {
        return true;
    }
    const Root* deepest = nullptr;
    for (const Root& root : roots_) {
        if (is_within(path, root.at) &&
            (deepest == nullptr || std::distance(root.at.begin(), root.at.end()) >=
                                       std::distance(deepest->at.begin(), deepest->at.end()))) {
            deepest = &root;
        }
    }
    if (deepest == nullptr) {
        return false;
    }
    std::error_code error;
    return path == deepest->at || (deepest->shows_host && fs::is_directory(path, error));
}

void View::make_parents(const fs::path& path) {
    fs::path parent;
    for (auto part = path.begin(); part != path.end(); ++part) {
        if (std::next(part) == path.end()) {
            break;
        }
        parent /= *part;
        if (!exists(parent)) {
            add({"--perms", "0755", "--dir", parent.string()});
            made_.push_back(parent);
        }
    }
}

// The folders of the host that the view shows, but the system's.
std::vector<fs::path> searched_folders(const View& view) {
    std::vector<fs::path> folders = view.shown();
    std::erase_if(folders, [](const fs::path& folder) { return in_system_folder(folder); });
    return folders;
}

View bot_view(const SandboxRequest& request, bool sized_tmp) {
    View view;
    view.system(sized_tmp, static_cast<std::uint64_t>(request.memory_mib) << 20, request.tmp_folder,
                request.dev_folder);
    for (const fs::path& path : shown_paths(request)) {
        view.read_only(path);
    }
    const Concealed concealed = find_concealed(searched_folders(view), request.arena_folder);
    std::vector<fs::path> covers = concealed.folders;
    for (const fs::path& shown : view.shown()) {
        if (const auto cover = cover_for(request.game_folder, shown)) {
            covers.push_back(*cover);
        }
    }
    for (const fs::path& cover : outermost(covers)) {
        view.hide(cover);
    }
    for (const fs::path& socket : concealed.sockets) {
        view.cover_file(socket);
    }
    view.writable(request.bot_folder);
    return view;
}

std::optional<std::pair<std::string, std::string>> interpreter_of(const fs::path& file) {
    return read_interpreter_line(file);
}

std::vector<fs::path> readable_paths(const SandboxRequest& request) {
    return shown_paths(request);
}

bool in_every_view(const fs::path& path) {
    return in_system_folder(path);
}

std::vector<fs::path> program_folders(const fs::path& program) {
    std::vector<fs::path> folders;
    add_program_folders(program, 0, folders);
    return folders;
}

} // namespace arena
