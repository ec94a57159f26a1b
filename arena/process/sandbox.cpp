#include "process/sandbox.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/child.hpp"
#include "process/program.hpp"
#include "util/clock.hpp"
#include "util/unique_fd.hpp"

extern char** environ;

namespace arena {

namespace {

namespace fs = std::filesystem;

// What every confined bot sees of the system, read-only. Where one of them is
// a link (/bin to usr/bin), the sandbox gets the same link.
constexpr const char* kSystemFolders[] = {"/usr", "/etc",   "/opt",   "/bin",   "/sbin",
                                          "/lib", "/lib32", "/lib64", "/libx32"};

// Whether path is root or lies below it, component by component.
bool is_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) {
            return false;
        }
    }
    return true;
}

fs::path home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return fs::path(home).lexically_normal();
    }
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
        return fs::path(user->pw_dir).lexically_normal();
    }
    return "/";
}

// A folder that holds the user's home (or is it) is never made visible whole:
// a file there is made visible alone.
bool too_broad(const fs::path& folder) {
    return is_within(home_folder(), folder);
}

bool is_system_path(const fs::path& path) {
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                       [&](const char* folder) { return is_within(path, folder); });
}

// The folder that holds a program's installation, judged from its path.
fs::path installation_of(const fs::path& program) {
    const fs::path folder = program.parent_path();
    const std::string name = folder.filename().string();
    if ((name == "bin" || name == "sbin" || name == "shims") && !too_broad(folder.parent_path())) {
        return folder.parent_path();
    }
    return folder;
}

// The interpreter line of a script: the interpreter and its first argument.
std::optional<std::pair<std::string, std::string>> interpreter_of(const fs::path& file) {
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
    const auto interpreter = interpreter_of(current);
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
        if (is_system_path(path) || path == "/" || !fs::exists(path, error)) {
            continue;
        }
        if (kept.empty() || !is_within(path, kept.back())) {
            kept.push_back(path);
        }
    }
    return kept;
}

// The bwrap options that build a bot's file system, mount by mount, keeping
// track of what exists in the sandbox so that the folders a mount needs are
// made (readable for every user) before it.
class View {
public:
    std::vector<std::string> args;

    void system(bool sized_tmp, std::uint64_t tmp_bytes) {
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
        add({"--proc", "/proc", "--dev", "/dev"});
        // Files in /tmp and /dev/shm take memory, so they get the bot's limit;
        // the rest of /dev is read-only.
        for (const char* folder : {"/tmp", "/dev/shm"}) {
            add({"--perms", "1777"});
            if (sized_tmp && tmp_bytes > 0) {
                add({"--size", std::to_string(tmp_bytes)});
            }
            add({"--tmpfs", folder});
        }
        add({"--remount-ro", "/dev"});
        roots_.push_back({"/tmp", false});
    }

    void read_only(const fs::path& path) {
        make_parents(path);
        add({"--ro-bind", path.string(), path.string()});
        roots_.push_back({path, true});
    }

    void hide(const fs::path& folder) {
        add({"--tmpfs", folder.string()});
        roots_.push_back({folder, false});
    }

    void writable(const fs::path& folder) {
        make_parents(folder);
        add({"--bind", folder.string(), folder.string()});
        roots_.push_back({folder, true});
    }

    // The mounts that show the host's files.
    std::vector<fs::path> shown() const {
        std::vector<fs::path> folders;
        for (const Root& root : roots_) {
            if (root.shows_host) {
                folders.push_back(root.at);
            }
        }
        return folders;
    }

private:
    struct Root {
        fs::path at;
        bool shows_host;
    };

    void add(std::initializer_list<std::string> words) {
        args.insert(args.end(), words.begin(), words.end());
    }

    bool exists(const fs::path& path) const {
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

    void make_parents(const fs::path& path) {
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

    std::vector<Root> roots_;
    std::vector<fs::path> made_;
};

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

std::string uid_word(const std::optional<BotUser>& user, bool group) {
    if (!user) {
        return "-1";
    }
    return std::to_string(group ? user->gid : user->uid);
}

// The options every sandbox starts with: namespaces, and the rights bwrap
// keeps for the inside step when it runs as root.
std::vector<std::string> namespace_options() {
    std::vector<std::string> words = {"--die-with-parent",   "--new-session", "--unshare-pid",
                                      "--unshare-net",       "--unshare-ipc", "--unshare-uts",
                                      "--unshare-cgroup-try"};
    if (bot_user()) {
        words.insert(words.end(),
                     {"--cap-drop", "ALL", "--cap-add", "CAP_SETUID", "--cap-add", "CAP_SETGID"});
    } else {
        words.push_back("--unshare-user");
    }
    return words;
}

std::vector<std::string> inside_step(int memory_mib, int processes, const std::string& socket) {
    const std::optional<BotUser> user = bot_user();
    return {launcher_program().string(),
            kLaunchArgument,
            kInsideArgument,
            std::to_string(static_cast<std::uint64_t>(memory_mib) << 20),
            std::to_string(processes),
            uid_word(user, false),
            uid_word(user, true),
            socket,
            "--"};
}

struct ProbeResult {
    int status = -1;
    std::string errors;
};

// Runs a command to its end (at most a few seconds) and keeps what it writes.
ProbeResult run_probe(const std::vector<std::string>& argv) {
    ProbeResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.errors = std::string("cannot create a pipe: ") + std::strerror(errno);
        return result;
    }
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, words[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end.reset();
    if (error != 0) {
        result.errors = words[0] + ": " + std::strerror(error);
        return result;
    }
    const MonoTime until = now_us() + std::chrono::seconds(10);
    for (;;) {
        pollfd fd{read_end.get(), POLLIN, 0};
        const auto left = std::max(Micros::zero(), until - now_us());
        const int left_ms = static_cast<int>(left / std::chrono::milliseconds(1));
        if (::poll(&fd, 1, left_ms) <= 0) {
            ::kill(pid, SIGKILL);
            result.errors += "(no answer within 10 s)";
            break;
        }
        char buffer[4096];
        const ssize_t count = ::read(read_end.get(), buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        result.errors.append(buffer, static_cast<std::size_t>(count));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<std::string> probe_command(const fs::path& bwrap, bool sized_tmp) {
    View view;
    view.system(sized_tmp, std::uint64_t{1} << 20);
    view.read_only(launcher_program());
    std::vector<std::string> argv = {bwrap.string()};
    const std::vector<std::string> namespaces = namespace_options();
    argv.insert(argv.end(), namespaces.begin(), namespaces.end());
    argv.insert(argv.end(), view.args.begin(), view.args.end());
    argv.insert(argv.end(), {"--chdir", "/", "--"});
    const std::vector<std::string> inside = inside_step(0, 0, "-1");
    argv.insert(argv.end(), inside.begin(), inside.end());
    return argv;
}

std::string first_line(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "it ended without a word" : line;
}

SandboxSupport find_support() {
    SandboxSupport support;
    const std::optional<fs::path> bwrap = find_program("bwrap", "/");
    if (!bwrap) {
        support.problem = "bubblewrap (bwrap) is not installed in PATH";
        return support;
    }
    // An older bubblewrap cannot size a tmpfs; it still confines.
    for (const bool sized : {true, false}) {
        const ProbeResult probe = run_probe(probe_command(*bwrap, sized));
        if (probe.status == 0) {
            support.bwrap = bwrap;
            support.sized_tmp = sized;
            return support;
        }
        if (!sized || probe.errors.find("--size") == std::string::npos) {
            support.problem = "a sandbox cannot be started here (" + first_line(probe.errors) + ")";
            return support;
        }
    }
    return support;
}

// Inside the sandbox: the steps that make the bot what it may be.

[[noreturn]] void cannot(const char* what) {
    std::fprintf(stderr, "arena: cannot confine the bot: %s: %s\n", what, std::strerror(errno));
    std::fflush(stderr);
    std::_Exit(126);
}

void write_proc_file(const char* name, const std::string& text) {
    const UniqueFd fd(::open(name, O_WRONLY | O_CLOEXEC));
    if (!fd.valid() ||
        ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        cannot(name);
    }
}

// From root to the bot's user, in a user namespace of its own, so that its
// bound on processes counts only its own.
void become(uid_t uid, gid_t gid) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0) {
        cannot("taking on the bot's group");
    }
    if (::setuid(uid) != 0) {
        cannot("taking on the bot's user");
    }
    // Only a dumpable process may write its own maps; afterwards nothing that
    // runs as the same user may look into this step.
    ::prctl(PR_SET_DUMPABLE, 1);
    if (::unshare(CLONE_NEWUSER) != 0) {
        cannot("a user namespace");
    }
    write_proc_file("/proc/self/setgroups", "deny");
    write_proc_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    write_proc_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

// The bot's input, output and standard error, as the arena sent them; they
// arrive close-on-exec, and are made the bot's own streams in its process.
bool receive_pipes(int socket, int (&pipes)[3]) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof pipes)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != 1) {
        return false;
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof pipes)) {
        return false;
    }
    std::memcpy(pipes, CMSG_DATA(header), sizeof pipes);
    return true;
}

void set_limit(int resource, rlim_t value, const char* what) {
    const rlimit limit{value, value};
    if (value > 0 && ::setrlimit(resource, &limit) != 0) {
        cannot(what);
    }
}

} // namespace

const SandboxSupport& sandbox_support() {
    static const SandboxSupport support = find_support();
    return support;
}

Confinement choose_confinement(SandboxMode mode) {
    if (mode == SandboxMode::off) {
        return {false, "bots not confined (--no-sandbox)"};
    }
    const SandboxSupport& support = sandbox_support();
    if (support.bwrap) {
        return {true, "bots confined"};
    }
    if (mode == SandboxMode::required) {
        throw std::runtime_error("--sandbox: bots cannot be confined: " + support.problem);
    }
    return {false, "bots not confined: " + support.problem};
}

std::vector<fs::path> program_folders(const fs::path& program) {
    std::vector<fs::path> folders;
    add_program_folders(program, 0, folders);
    return folders;
}

std::vector<std::string> sandboxed_command(const SandboxRequest& request) {
    const SandboxSupport& support = sandbox_support();
    View view;
    view.system(support.sized_tmp, static_cast<std::uint64_t>(request.memory_mib) << 20);

    std::vector<fs::path> visible = command_paths(request.command);
    for (const fs::path& folder : program_folders(request.program)) {
        visible.push_back(too_broad(folder) ? request.program : folder);
    }
    visible.insert(visible.end(), request.read_only.begin(), request.read_only.end());
    visible.push_back(launcher_program());
    for (const fs::path& path : outermost(visible)) {
        view.read_only(path);
    }
    std::vector<fs::path> covers;
    for (const fs::path& shown : view.shown()) {
        if (const auto cover = cover_for(request.game_folder, shown)) {
            covers.push_back(*cover);
        }
    }
    for (const fs::path& cover : outermost(covers)) {
        view.hide(cover);
    }
    view.writable(request.bot_folder);

    std::vector<std::string> argv = {support.bwrap.value_or("bwrap").string()};
    const std::vector<std::string> namespaces = namespace_options();
    argv.insert(argv.end(), namespaces.begin(), namespaces.end());
    argv.insert(argv.end(), view.args.begin(), view.args.end());
    argv.insert(argv.end(), {"--chdir", request.bot_folder.string(), "--"});
    const std::vector<std::string> inside = inside_step(request.memory_mib, request.processes, "3");
    argv.insert(argv.end(), inside.begin(), inside.end());
    argv.insert(argv.end(), request.command.begin(), request.command.end());
    return argv;
}

std::optional<BotUser> bot_user() {
    static const std::optional<BotUser> user = []() -> std::optional<BotUser> {
        if (::geteuid() != 0) {
            return std::nullopt;
        }
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody != nullptr && nobody->pw_uid != 0) {
            return BotUser{nobody->pw_uid, nobody->pw_gid};
        }
        return BotUser{65534, 65534};
    }();
    return user;
}

void hand_over_folder(const fs::path& folder) {
    if (const auto user = bot_user(); user && ::chown(folder.c_str(), user->uid, user->gid) != 0) {
        throw std::runtime_error(folder.string() +
                                 ": cannot hand over to the bot's user: " + std::strerror(errno));
    }
}

void take_back_folder(const fs::path& folder) {
    if (bot_user()) {
        ::chown(folder.c_str(), ::geteuid(), ::getegid());
    }
}

int run_inside(int argc, char** argv) {
    // argv: program, "__launch", "inside", memory, processes, uid, gid, socket,
    // "--", command…
    if (argc < 9 || std::strcmp(argv[8], "--") != 0) {
        std::fprintf(stderr, "arena: bad sandbox arguments\n");
        return 127;
    }
    const auto memory = static_cast<rlim_t>(std::strtoull(argv[3], nullptr, 10));
    const auto processes = static_cast<rlim_t>(std::strtoull(argv[4], nullptr, 10));
    const long long uid = std::atoll(argv[5]);
    const long long gid = std::atoll(argv[6]);
    const int socket = std::atoi(argv[7]);
    if (uid >= 0) {
        become(static_cast<uid_t>(uid), static_cast<gid_t>(gid));
    }
    ::prctl(PR_SET_DUMPABLE, 0);
    if (argc == 9) {
        return 0;
    }
    int pipes[3];
    if (!receive_pipes(socket, pipes)) {
        cannot("receiving the bot's pipes");
    }
    const pid_t bot = ::fork();
    if (bot < 0) {
        cannot("starting the bot");
    }
    if (bot == 0) {
        // The limits are the bot's; this step stays free of them.
        set_limit(RLIMIT_AS, memory, "the memory limit");
        set_limit(RLIMIT_NPROC, processes, "the bound on processes");
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2(pipes[fd], fd);
        }
        ::execvp(argv[9], argv + 9);
        std::fprintf(stderr, "arena: cannot start %s: %s\n", argv[9], std::strerror(errno));
        std::_Exit(127);
    }
    // Only the bot holds its pipes now.
    for (const int fd : pipes) {
        ::close(fd);
    }
    int status = 0;
    while (::waitpid(bot, &status, 0) < 0 && errno == EINTR) {
    }
    [[maybe_unused]] const ssize_t sent = ::send(socket, &status, sizeof status, MSG_NOSIGNAL);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace arena
