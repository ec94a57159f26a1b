// The step inside a bot's sandbox, and the words that start it; see
// sandbox_inside.hpp.

#include "process/sandbox_inside.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "process/bot_user.hpp"
#include "process/child.hpp"
#include "process/cpu_cores.hpp"
#include "process/descriptor_passing.hpp"
#include "process/sandbox_channel.hpp"
#include "process/sandbox_supervisor.hpp"
#include "process/seccomp_filter.hpp"
#include "process/step_line.hpp"
#include "util/errno_text.hpp"
#include "util/unique_fd.hpp"
#include "util/whole_number.hpp"

namespace arena {

namespace {

// The words of "__launch inside MEMORY WATCHED PROCESSES CORES UID GID SOCKET
// NAMES -- ARGV…".
struct InsideArguments {
    rlim_t memory = 0;
    std::uint64_t watched = 0;
    rlim_t processes = 0;
    // The bot's cores as core_list_text writes them, "-" for any.
    const char* cores = "-";
    long long uid = -1;
    long long gid = -1;
    int socket = -1;
    // The variables of the environment the bot gets besides those every bot
    // gets: "-,NAME,NAME…".
    std::string_view names;
    // The bot's command; null for the check that a sandbox works.
    char** command = nullptr;
    // The system call filter compiled beforehand, if it was.
    const BotFilter* filter = nullptr;
};

std::optional<InsideArguments> read_arguments(int argc, char** argv) {
    if (argc < kInsideWords || std::strcmp(argv[kInsideWords - 1], "--") != 0) {
        return std::nullopt;
    }
    const auto memory = whole_number<rlim_t>(argv[3]);
    const auto watched = whole_number<std::uint64_t>(argv[4]);
    const auto processes = whole_number<rlim_t>(argv[5]);
    const auto uid = whole_number<long long>(argv[kInsideUidWord]);
    const auto gid = whole_number<long long>(argv[kInsideGidWord]);
    const auto socket = whole_number<int>(argv[9]);
    if (!memory || !watched || !processes || !uid || !gid || !socket) {
        return std::nullopt;
    }
    InsideArguments arguments;
    arguments.memory = *memory;
    arguments.watched = *watched;
    arguments.processes = *processes;
    arguments.cores = argv[6];
    arguments.uid = *uid;
    arguments.gid = *gid;
    arguments.socket = *socket;
    arguments.names = argv[10];
    if (argc > kInsideWords) {
        arguments.command = argv + kInsideWords;
    }
    return arguments;
}

std::string uid_word(const std::optional<BotUser>& user, bool group) {
    if (!user) {
        return "-1";
    }
    return std::to_string(group ? user->gid : user->uid);
}

std::string names_word(const std::vector<std::string>& names) {
    std::string word = "-";
    for (const std::string& name : names) {
        word += "," + name;
    }
    return word;
}

[[noreturn]] void cannot(const char* what, int error = errno) {
    write_step_line(std::string("cannot confine the bot: ") + what + ": " + errno_text(error));
    std::_Exit(126);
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
    if (const auto failed = map_own_ids(uid, gid)) {
        cannot(failed->file, failed->error);
    }
}

// How many cores a list as core_list_text writes it holds; 0 for "-".
std::uint64_t cores_counted(const char* list) {
    std::uint64_t count = 0;
    for (const char* at = list; *at >= '0' && *at <= '9';) {
        char* end = nullptr;
        const unsigned long first = std::strtoul(at, &end, 10);
        const unsigned long last = *end == '-' ? std::strtoul(end + 1, &end, 10) : first;
        count += last >= first ? last - first + 1 : 0;
        at = *end == ',' ? end + 1 : end;
    }
    return count;
}

void set_limit(int resource, rlim_t value, const char* what) {
    const rlimit limit{value, value};
    if (value > 0 && ::setrlimit(resource, &limit) != 0) {
        cannot(what);
    }
}

// Whether a variable of the arena's environment reaches the bot: one that
// every bot gets, or one of names ("-,NAME,NAME…").
bool passes(std::string_view variable, std::string_view names) {
    const std::string_view name = variable.substr(0, variable.find('='));
    for (const std::string_view kept : kBotEnvironment) {
        if (name == kept || (kept.back() == '_' && name.starts_with(kept))) {
            return true;
        }
    }
    for (std::size_t at = names.find(','); at != std::string_view::npos;
         at = names.find(',', at + 1)) {
        if (name == names.substr(at + 1, names.find(',', at + 1) - at - 1)) {
            return true;
        }
    }
    return false;
}

// The bot's environment: what passes of this step's, and HOME, its folder.
// It is handed to the bot's program; this step's own stays as it is.
std::vector<std::string> bot_environment(std::string_view names) {
    std::vector<std::string> kept;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (passes(*variable, names)) {
            kept.emplace_back(*variable);
        }
    }
    char folder[4096];
    if (::getcwd(folder, sizeof folder) != nullptr) {
        const std::string home = std::string("HOME=") + folder;
        const auto old = std::find_if(kept.begin(), kept.end(), [](const std::string& variable) {
            return variable.starts_with("HOME=");
        });
        if (old != kept.end()) {
            *old = home;
        } else {
            kept.push_back(home);
        }
    }
    return kept;
}

// In the bot's process: its limits, no core dumps, its cores, its three
// streams and no other descriptor (the socket to the arena above all is this
// step's alone), its environment, the signals a new program expects and the
// system call filter (which then keeps it to those cores), then its program.
[[noreturn]] void run_bot(const InsideArguments& arguments, std::array<UniqueFd, 3>& pipes,
                          const sigset_t& signals) {
    set_limit(RLIMIT_AS, arguments.memory, "the memory limit");
    set_limit(RLIMIT_NPROC, arguments.processes, "the bound on processes");
    const rlimit no_core{0, 0};
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0) {
        cannot("the limit on core dumps");
    }
    if (std::strcmp(arguments.cores, "-") != 0 && !keep_to_cores(arguments.cores)) {
        cannot("keeping to its cores");
    }
    for (int fd = 0; fd < 3; ++fd) {
        ::dup2(pipes[static_cast<std::size_t>(fd)].get(), fd);
    }
    if (::close_range(3, ~0U, 0) != 0) {
        cannot("closing the descriptors the bot does not need");
    }
    std::vector<std::string> environment = bot_environment(arguments.names);
    std::vector<char*> variables;
    variables.reserve(environment.size() + 1);
    for (std::string& variable : environment) {
        variables.push_back(variable.data());
    }
    variables.push_back(nullptr);
    ::pthread_sigmask(SIG_SETMASK, &signals, nullptr);
    if (const int error = arguments.filter != nullptr ? load_compiled_filter(*arguments.filter)
                                                      : load_bot_filter();
        error != 0) {
        cannot("the system call filter", error);
    }
    // The program is looked for on this step's PATH, which is the bot's too.
    ::execvpe(arguments.command[0], arguments.command, variables.data());
    write_step_line(std::string("cannot start ") + arguments.command[0] + ": " + errno_text(errno));
    std::_Exit(127);
}

// Sends the arena a process descriptor of the bot, where the system has
// them; whether it was sent.
bool send_process_descriptor(int socket, pid_t bot) {
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, bot, 0)));
    InsideReport report;
    report.kind = InsideReport::Kind::started;
    return process.valid() && send_with_descriptor(socket, &report, sizeof report, process.get());
}

// The bot's input, output and standard error, as the arena sent them on the
// socket, then the bot started and watched: the inside step's work once it
// has taken on the bot's user.
int start_and_watch(const InsideArguments& arguments) {
    // They arrive close-on-exec, and are made the bot's own streams in its
    // process.
    auto pipes = receive_descriptors<3>(arguments.socket);
    if (!pipes) {
        cannot("receiving the bot's pipes");
    }
    // Ended processes are collected from a descriptor; none may be missed
    // between the fork and the watch.
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &child_ended, nullptr);
    // The bot starts with no signal blocked, as a new program expects.
    sigset_t bots;
    sigemptyset(&bots);
    const pid_t bot = ::fork();
    if (bot < 0) {
        cannot("starting the bot");
    }
    if (bot == 0) {
        run_bot(arguments, *pipes, bots);
    }
    // Only the bot holds its pipes now.
    for (UniqueFd& fd : *pipes) {
        fd.reset();
    }
    const bool direct = send_process_descriptor(arguments.socket, bot);
    return supervise(
        {bot, arguments.socket, arguments.watched, cores_counted(arguments.cores), direct});
}

// The descriptors of a game in a kept sandbox, in the order the keeper sends
// them: the socket to the arena, the bot's standard error and the link to
// the bot's join step, which ends when the bot does.
enum KeptDescriptor : std::size_t { kArena = 0, kErrors = 1, kJoin = 2 };

// In a kept sandbox, the process of one game: like the inside step of a
// sandbox of its own, but below the sandbox's first process, which stays
// root for the games to come; the bot's orphans are this one's to collect.
[[noreturn]] void run_game_step(InsideArguments arguments, WordsMessage& game) {
    ::dup2(game.fds[kErrors].get(), STDERR_FILENO);
    ::close(kSandboxSocket);
    game.fds[kJoin].reset();
    game.fds[kErrors].reset();
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (arguments.uid >= 0) {
        become(static_cast<uid_t>(arguments.uid), static_cast<gid_t>(arguments.gid));
    }
    // System V objects and message queues of the game's own, in its user
    // namespace, which its bot cannot leave.
    if (::unshare(CLONE_NEWIPC) != 0) {
        cannot("System V objects of its own");
    }
    ::prctl(PR_SET_DUMPABLE, 0);
    arguments.socket = game.fds[kArena].get();
    std::_Exit(start_and_watch(arguments));
}

// Collects every ended process of the sandbox until the game's step ends,
// and returns its status; a join step that is gone ends the game first.
int wait_for_game(pid_t step, int join, int ended) {
    pollfd fds[] = {{ended, POLLIN, 0}, {join, POLLIN, 0}, {kSandboxSocket, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 3, -1) < 0 && errno != EINTR) {
            cannot("watching a game");
        }
        if (fds[1].revents != 0 || fds[2].revents != 0) {
            // Ended once, the game is waited for alone.
            ::kill(-1, SIGKILL);
            fds[1].fd = -1;
            fds[2].fd = -1;
        }
        signalfd_siginfo info{};
        while (::read(ended, &info, sizeof info) > 0) {
        }
        int status = 0;
        for (pid_t pid = 0; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
            if (pid == step) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
    }
}

// Waits until the arena lets the game's socket go: it copies what the bot
// left before the keeper empties the disk for the next one.
void wait_for_release(int socket) {
    for (;;) {
        pollfd fds[] = {{socket, POLLIN, 0}, {kSandboxSocket, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        char ignored[64];
        if ((fds[0].revents != 0 && ::recv(socket, ignored, sizeof ignored, MSG_DONTWAIT) <= 0) ||
            fds[1].revents != 0) {
            return;
        }
    }
}

// One game in a kept sandbox: every process of the bot ends with it.
void play_kept_game(WordsMessage& game, int ended, const BotFilter& filter) {
    std::vector<char*> words;
    for (std::string& word : game.words) {
        words.push_back(word.data());
    }
    words.push_back(nullptr);
    std::optional<InsideArguments> arguments =
        read_arguments(static_cast<int>(game.words.size()), words.data());
    int status = 126;
    if (arguments) {
        arguments->filter = &filter;
    }
    if (arguments && arguments->command != nullptr) {
        const pid_t step = ::fork();
        if (step == 0) {
            run_game_step(*arguments, game);
        }
        // The bot's standard error is its own and its step's: the arena sees
        // it end with them.
        game.fds[kErrors].reset();
        if (step > 0) {
            status = wait_for_game(step, game.fds[kJoin].get(), ended);
        }
    }
    ::kill(-1, SIGKILL);
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    [[maybe_unused]] const ssize_t sent =
        ::send(game.fds[kJoin].get(), &status, sizeof status, MSG_NOSIGNAL);
    game.fds[kJoin].reset();
    wait_for_release(game.fds[kArena].get());
}

} // namespace

std::vector<std::string> inside_step(const InsideStep& step) {
    const std::uint64_t memory = static_cast<std::uint64_t>(step.memory_mib) << 20;
    return {launcher_program().string(),
            kLaunchArgument,
            kInsideArgument,
            std::to_string(memory),
            std::to_string(step.watch_memory ? memory : 0),
            std::to_string(step.processes),
            step.cores.empty() ? "-" : core_list_text(step.cores),
            uid_word(step.user, false),
            uid_word(step.user, true),
            std::to_string(step.socket),
            names_word(step.environment),
            "--"};
}

int run_inside(int argc, char** argv) {
    const std::optional<InsideArguments> arguments = read_arguments(argc, argv);
    if (!arguments) {
        write_step_line("bad sandbox arguments");
        return 127;
    }
    if (arguments->uid >= 0) {
        become(static_cast<uid_t>(arguments->uid), static_cast<gid_t>(arguments->gid));
    }
    ::prctl(PR_SET_DUMPABLE, 0);
    if (arguments->command == nullptr) {
        // The check: the filter loads here too. Nothing runs after it, not
        // even a leak checker at exit, which the filter would stop.
        if (const int error = load_bot_filter(); error != 0) {
            cannot("the system call filter", error);
        }
        std::_Exit(0);
    }
    return start_and_watch(*arguments);
}

int run_resident(int /*argc*/, char** /*argv*/) {
    ::prctl(PR_SET_DUMPABLE, 0);
    // Every sandbox's first process is sent pipes; a kept sandbox's bots get
    // theirs with each game.
    if (!receive_descriptors<3>(kSandboxSocket)) {
        cannot("receiving its pipes");
    }
    // What the bots write, for the keeper to empty between games: the
    // working folder (this step's), /tmp and /dev/shm.
    const UniqueFd work(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd tmp(::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd shared(::open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!work.valid() || !tmp.valid() || !shared.valid() ||
        !send_descriptors<3>(kSandboxSocket, {work.get(), tmp.get(), shared.get()})) {
        cannot("sending the keeper the folders its bots write");
    }
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &child_ended, nullptr);
    const UniqueFd ended(::signalfd(-1, &child_ended, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!ended.valid()) {
        cannot("watching its processes");
    }
    // Compiled once for all the bots it starts.
    const std::optional<BotFilter> filter = compile_bot_filter();
    if (!filter) {
        cannot("compiling the system call filter");
    }
    for (;;) {
        std::optional<WordsMessage> game = receive_words<3>(kSandboxSocket);
        if (!game) {
            // The keeper is gone, and the sandbox with it.
            return 0;
        }
        if (game->fds.size() == 3) {
            play_kept_game(*game, ended.get(), *filter);
        }
        const char released = 'f';
        if (::send(kSandboxSocket, &released, 1, MSG_NOSIGNAL) != 1) {
            return 0;
        }
    }
}

} // namespace arena
