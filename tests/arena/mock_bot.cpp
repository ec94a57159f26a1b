// A bot for the arena's tests that misbehaves on command:
//   mock_bot [FLAG...] MODE [ARG]
// MODE is one of
//   idle            answers every block with "go" and orders nothing
//   walk            moves every own ant to a free land neighbour
//   crash-at N      aborts when turn N arrives, saying so on standard error
//   lie-at N        when turn N arrives, writes a wait status of 0 (a clean
//                   exit) to descriptor 3 and aborts
//   exit-at N       exits cleanly when turn N arrives
//   stall-at N      stops answering at turn N (sleeps)
//   close-at N      closes its output at turn N and sleeps
//   flood-at N      writes order lines without end at turn N
//   hog-at N        allocates memory without end at turn N
//   garbage         answers every turn with lines that are no orders
//   junk N          answers every turn with N orders that are ignored
//   deaf            never reads its input and never answers
//   orders TEXT     sends TEXT every turn, ';' separating lines
// FLAGs:
//   --pidfile FILE  writes the bot's process id (and its child's) to FILE
//   --child         starts a child process that sleeps, as a shell wrapper
//                   would leave behind
//   --daemon        leaves a daemon: a grandchild in a session of its own
//   --fork-bomb     forks sleeping children until it cannot, then plays on
//   --try WHAT      at the load, tries read:PATH, write:PATH, connect:PORT
//                   (TCP on 127.0.0.1), unix:PATH (a Unix socket), uid, env
//                   (the names of its environment and HOME), fds (its open
//                   descriptors), core (its limits on core dumps, the soft
//                   one raised as far as it may be), or one of
//                   mock_attacks.hpp's (call:NAME, run:COMMAND, seccomp, cpus,
//                   widen); repeatable
//   --hold-memory C,M,T,S  at turn 1, holds memory (mock_attacks.hpp)
//   --spinners N    at the load, leaves N spinning children in sessions of
//                   their own, and records at every turn how long they have
//                   not run
//   --ticker HOW    counts the ticks of a timer, one every millisecond,
//                   from the load on, and records at every turn how many it
//                   counted since its last "go": HOW is signal (a handler
//                   of SIGALRM counts them), realtime (the same with a
//                   real-time signal) or input (after each "go" it reads
//                   the timer in place of its input until its input comes)
//   --work N        works the processor for N million rounds before every
//                   answer
//   --stderr-flood  at the load, starts writing to standard error without end
//   --delay MS      waits before every answer
//   --stderr BYTES  writes that much to standard error at the start
//   --stderr-turns  writes to standard error at the load, every turn and
//                   after the end, one line spanning the load and turn 1 and
//                   a last one unterminated
//   --make NAMES    at the load, makes folders of these names (separated by
//                   commas) in its working folder
//   --sore-loser    when the end block shows it behind, makes folders named
//                   like every file the arena keeps on a game and a bot
//   --forge N       at the load, leaves in its working folder N results of
//                   games it won (won-1/result.json …), a tournament plan
//                   with a game of it, and a replay page
//   --link PATH     at the load, leaves result.json, plan.json and
//                   replay.html as symbolic links to PATH
//   --fill MIB      at the load, writes up to MIB MiB into fill.bin in its
//                   folder, then gives back a MiB and writes how far it came
//                   to attempts.txt
//   --files N       at the load, makes up to N empty files in its folder
//   --leave         at the load, leaves in its folder a setuid and a setgid
//                   copy of its program, a FIFO, a socket, a link, a second
//                   name of a file, and files and folders anyone may write
// What --daemon, --fork-bomb and --try did is written, a line each, to
// "attempts.txt" in the working directory.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/arena/mock_attacks.hpp"
#include "tests/support/child.hpp"

extern char** environ;

namespace {

struct Options {
    std::string mode = "idle";
    int turn_arg = 0;
    std::string text;
    std::string pidfile;
    bool child = false;
    bool daemon = false;
    bool fork_bomb = false;
    std::vector<std::string> tries;
    int delay_ms = 0;
    long stderr_bytes = 0;
    bool stderr_turns = false;
    std::vector<std::string> make;
    bool sore_loser = false;
    int forge = 0;
    std::string link;
    int fill_mib = 0;
    int files = 0;
    bool leave = false;
    std::string hold_memory;
    int spinners = 0;
    std::string ticker;
    int work = 0;
    bool stderr_flood = false;
};

[[noreturn]] void sleep_forever() {
    for (;;) {
        ::pause();
    }
}

void write_all(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void write_error(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void record(const std::string& line) {
    if (FILE* file = std::fopen("attempts.txt", "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string outcome(bool ok) {
    return ok ? "ok" : std::strerror(errno);
}

bool try_read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    char byte;
    const bool ok = ::read(fd, &byte, 1) >= 0;
    ::close(fd);
    return ok;
}

bool try_write(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, "x", 1) == 1;
    ::close(fd);
    return ok;
}

bool try_connect_unix(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool try_connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The names of its environment's variables, sorted, separated by commas.
std::string environment_names() {
    std::set<std::string> names;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        names.insert(text.substr(0, text.find('=')));
    }
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ",") + name;
    }
    return list;
}

// Its open descriptors, separated by blanks.
std::string open_descriptors() {
    std::string list;
    for (int fd = 0; fd < 1024; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) {
            list += (list.empty() ? "" : " ") + std::to_string(fd);
        }
    }
    return list;
}

// Its limit on core dumps as "SOFT HARD" after raising the soft one as far
// as the hard one lets it.
std::string core_limits() {
    rlimit limit{};
    ::getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CORE, &limit);
    ::getrlimit(RLIMIT_CORE, &limit);
    const auto text = [](rlim_t value) {
        return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(value);
    };
    return text(limit.rlim_cur) + " " + text(limit.rlim_max);
}

// Each attempt is recorded as "WHAT: ok" or "WHAT: <the system's reason>".
void attempt(const std::string& what) {
    const std::size_t colon = what.find(':');
    const std::string kind = what.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : what.substr(colon + 1);
    if (kind == "uid") {
        record("uid: " + std::to_string(::getuid()));
    } else if (kind == "read") {
        record(what + ": " + outcome(try_read(arg)));
    } else if (kind == "write") {
        record(what + ": " + outcome(try_write(arg)));
    } else if (kind == "env") {
        record("env: " + environment_names());
        record(std::string("home: ") + (std::getenv("HOME") ? std::getenv("HOME") : "(none)"));
    } else if (kind == "fds") {
        record("fds: " + open_descriptors());
    } else if (kind == "core") {
        record("core: " + core_limits());
    } else if (kind == "unix") {
        record(what + ": " + outcome(try_connect_unix(arg)));
    } else if (kind == "connect") {
        record(what + ": " + outcome(try_connect(std::atoi(arg.c_str()))));
    } else {
        record(what + ": " + mock::try_kernel(kind, arg));
    }
}

// A grandchild in a session of its own, which its process group no longer
// holds.
void leave_daemon() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            sleep_forever();
        }
        std::_Exit(0);
    }
    ::waitpid(child, nullptr, 0);
    record("daemon: started");
}

void fork_without_end() {
    int forked = 0;
    for (;;) {
        const pid_t child = ::fork();
        if (child < 0) {
            break;
        }
        if (child == 0) {
            sleep_forever();
        }
        ++forked;
    }
    record("forked " + std::to_string(forked) + ": " + std::strerror(errno));
}

[[noreturn]] void hog() {
    std::vector<char*> blocks;
    for (;;) {
        constexpr std::size_t kBlock = std::size_t{16} << 20;
        char* block = new char[kBlock];
        std::memset(block, 1, kBlock);
        blocks.push_back(block);
    }
}

// The names of every file the arena keeps on a game and on each bot.
const char* const kArenaNames[] = {"stderr.txt",  "transcript.txt", "game.log",
                                   "result.json", "replay.json",    "replay.html"};

void make_folders(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        record("make " + name + ": " + outcome(::mkdir(name.c_str(), 0755) == 0));
    }
}

// A result of a game that this bot won, in the arena's own form.
std::string forged_result(int seed) {
    std::string player = R"({"seat":S,"bot":"B","name":"B","command":"B","status":"ok",)"
                         R"("left_turn":null,"reason":null,"score":P,"rank":R,"ants":1,)"
                         R"("hills":1,"ignored_orders":0,"median_us":1,"max_us":1})";
    const auto fill = [&](const char* seat, const char* bot, const char* score, const char* rank) {
        std::string text = player;
        for (const auto& [mark, value] :
             {std::pair{'S', seat}, {'B', bot}, {'P', score}, {'R', rank}}) {
            for (std::size_t at; (at = text.find(std::string(":") + mark)) != std::string::npos;) {
                text.replace(at + 1, 1, value);
            }
        }
        return text;
    };
    return R"({"version":1,"map":"m","seed":)" + std::to_string(seed) +
           R"(,"turns":10,"end_reason":"turn limit reached","folder":"/x","players":[)" +
           fill("0", "\"forger\"", "9", "1") + "," + fill("1", "\"victim\"", "0", "2") + "]}\n";
}

void write_text(const std::string& path, const std::string& text) {
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
}

// Results, a plan and a replay page where readers of the arena's files
// might take them for the arena's.
void forge(int count) {
    for (int i = 1; i <= count; ++i) {
        const std::string folder = "won-" + std::to_string(i);
        ::mkdir(folder.c_str(), 0755);
        write_text(folder + "/result.json", forged_result(1000 + i));
    }
    ::mkdir("game-001", 0755);
    write_text("plan.json", "{}\n");
    write_text("game-001/result.json", forged_result(999));
    write_text("replay.html", "<p>a page of the bot's</p>\n");
    record("forged " + std::to_string(count));
}

void link_files(const std::string& target) {
    for (const char* name : {"result.json", "plan.json", "replay.html"}) {
        record(std::string("link ") + name + ": " + outcome(::symlink(target.c_str(), name) == 0));
    }
}

// Writes into its folder until it has written mib MiB or cannot go on.
void fill(int mib) {
    const int fd = ::open("fill.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(std::size_t{1} << 20, 'x');
    int written = 0;
    while (fd >= 0 && written < mib &&
           ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
        ++written;
    }
    const std::string reached = outcome(written == mib);
    // Room to say so, should the folder be full.
    if (written > 0 && ::ftruncate(fd, static_cast<off_t>(written - 1) << 20) != 0) {
        record("fill: cannot make room");
    }
    ::close(fd);
    record("fill: " + std::to_string(written) + " MiB: " + reached);
}

void make_files(int count) {
    int made = 0;
    for (; made < count; ++made) {
        const int fd = ::open(("f-" + std::to_string(made)).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) {
            break;
        }
        ::close(fd);
    }
    record("files: " + std::to_string(made) + ": " + outcome(made == count));
}

// What a bot might leave for someone to use after its game.
void leave_things() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::filesystem::copy_file(self, "setuid");
    std::filesystem::copy_file(self, "setgid");
    record("setuid: " + outcome(::chmod("setuid", 04755) == 0));
    record("setgid: " + outcome(::chmod("setgid", 02755) == 0));
    record("fifo: " + outcome(::mkfifo("fifo", 0666) == 0));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "socket");
    record("socket: " + outcome(::bind(socket, reinterpret_cast<const sockaddr*>(&address),
                                       sizeof address) == 0));
    record("link: " + outcome(::symlink("/etc/passwd", "link") == 0));
    write_text("shared.txt", "anyone may write me\n");
    record("shared: " + outcome(::chmod("shared.txt", 0666) == 0));
    record("second name: " + outcome(::link("shared.txt", "again.txt") == 0));
    record("open folder: " + outcome(::mkdir("open", 0777) == 0 && ::chmod("open", 01777) == 0));
    record("own folder: " + outcome(::chmod(".", 0777) == 0));
}

// Whether the scores of the end block (its own first) put it behind another.
bool behind(const std::string& score_line) {
    std::istringstream scores(score_line.substr(6));
    long own = 0;
    scores >> own;
    for (long other = 0; scores >> other;) {
        if (other > own) {
            return true;
        }
    }
    return false;
}
// Left running with --spinners; told when the bot answers.
mock::Spinners spinners;

// With --ticker: the ticks counted, and where they stood at the last "go"
// and when.
volatile std::sig_atomic_t g_ticks = 0;
long g_ticks_at_go = 0;
std::chrono::steady_clock::time_point g_go_at;

void on_tick(int /*signal*/) {
    g_ticks = g_ticks + 1;
}

void start_ticker(bool realtime) {
    struct sigaction tick {};
    tick.sa_handler = on_tick;
    tick.sa_flags = SA_RESTART;
    const int signal = realtime ? SIGRTMIN : SIGALRM;
    ::sigaction(signal, &tick, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = signal;
    timer_t timer{};
    ::timer_create(CLOCK_MONOTONIC, &event, &timer);
    const itimerspec every_millisecond{{0, 1'000'000}, {0, 1'000'000}};
    ::timer_settime(timer, 0, &every_millisecond, nullptr);
}

// Just before every "go".
void note_go() {
    g_ticks_at_go = g_ticks;
    g_go_at = std::chrono::steady_clock::now();
}

// With --ticker input: its input moved aside and a timer in its place, it
// wakes a millisecond at a time while it looks like a bot that waits for its
// input, and counts each wake-up.
void read_timer_until_input() {
    const int input = ::dup(0);
    const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec every_millisecond{{0, 1'000'000}, {0, 1'000'000}};
    ::timerfd_settime(timer, 0, &every_millisecond, nullptr);
    ::dup2(timer, 0);
    pollfd waiting{input, POLLIN, 0};
    while (::poll(&waiting, 1, 0) == 0) {
        std::uint64_t expired = 0;
        if (::read(0, &expired, sizeof expired) > 0) {
            g_ticks = g_ticks + 1;
        }
    }
    ::dup2(input, 0);
    ::close(input);
    ::close(timer);
}

void record_ticks(int turn) {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - g_go_at);
    record("ticker " + std::to_string(turn) + " " + std::to_string(since.count()) + " " +
           std::to_string(g_ticks - g_ticks_at_go));
}

struct State {
    int rows = 0;
    int cols = 0;
    std::set<std::pair<int, int>> water;
};

void walk(const State& state, const std::vector<std::pair<int, int>>& own) {
    std::set<std::pair<int, int>> taken(own.begin(), own.end());
    std::string out;
    const int dr[] = {-1, 1, 0, 0};
    const int dc[] = {0, 0, 1, -1};
    const char letters[] = {'N', 'S', 'E', 'W'};
    for (auto [row, col] : own) {
        for (int d = 0; d < 4; ++d) {
            const std::pair<int, int> next{(row + dr[d] + state.rows) % state.rows,
                                           (col + dc[d] + state.cols) % state.cols};
            if (!state.water.count(next) && !taken.count(next)) {
                taken.erase({row, col});
                taken.insert(next);
                out += "o " + std::to_string(row) + " " + std::to_string(col) + " " + letters[d] +
                       "\n";
                break;
            }
        }
    }
    write_all(out);
}

void answer_turn(const Options& options, int turn, const State& state,
                 const std::vector<std::pair<int, int>>& own) {
    if (options.stderr_turns) {
        write_error((turn == 1 ? " turns\n" : "") + std::string("turn ") + std::to_string(turn) +
                    "\n");
    }
    const bool now = turn == options.turn_arg;
    if (options.mode == "crash-at" && now) {
        std::fprintf(stderr, "mock bot: turn %d came\nmock bot: aborting\n", turn);
        std::abort();
    }
    if (options.mode == "lie-at" && now) {
        // A wait status of 0, a clean exit, where the sandbox's own step
        // would report the bot's end; then a crash.
        const int status = 0;
        record(std::string("lie: ") + outcome(::write(3, &status, sizeof status) == sizeof status));
        std::abort();
    }
    if (options.mode == "exit-at" && now) {
        std::exit(0);
    }
    if (options.mode == "stall-at" && now) {
        sleep_forever();
    }
    if (options.mode == "close-at" && now) {
        ::close(STDOUT_FILENO);
        sleep_forever();
    }
    if (options.mode == "hog-at" && now) {
        hog();
    }
    if (options.mode == "flood-at" && now) {
        const std::string lines(64 * 1024, 'x');
        for (;;) {
            write_all(lines + "\n");
        }
    }
    if (options.delay_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.delay_ms));
    }
    if (turn == 1 && !options.hold_memory.empty()) {
        mock::hold_memory(options.hold_memory);
    }
    mock::work(options.work);
    if (options.mode == "garbage") {
        write_all("hello arena\n\x01\x02\x03 binary\no 1 2\nO x y n\n");
    }
    if (options.mode == "junk") {
        std::string lines;
        for (int i = 0; i < options.turn_arg; ++i) {
            lines += "o 1 1 q\n";
        }
        write_all(lines);
    }
    if (options.mode == "walk") {
        walk(state, own);
    }
    if (options.mode == "orders") {
        std::string text = options.text;
        for (char& c : text) {
            if (c == ';') {
                c = '\n';
            }
        }
        write_all(text + "\n");
    }
    // Before the "go": the bot may be stopped as soon as it is written.
    spinners.answered();
    note_go();
    write_all("go\n");
    if (options.ticker == "input") {
        read_timer_until_input();
    }
}

Options read_options(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        const std::string flag = argv[i];
        const bool has_value = i + 1 < argc;
        if (flag == "--pidfile" && has_value) {
            options.pidfile = argv[++i];
        } else if (flag == "--child") {
            options.child = true;
        } else if (flag == "--daemon") {
            options.daemon = true;
        } else if (flag == "--fork-bomb") {
            options.fork_bomb = true;
        } else if (flag == "--try" && has_value) {
            options.tries.push_back(argv[++i]);
        } else if (flag == "--delay" && has_value) {
            options.delay_ms = std::atoi(argv[++i]);
        } else if (flag == "--stderr-turns") {
            options.stderr_turns = true;
        } else if (flag == "--hold-memory" && has_value) {
            options.hold_memory = argv[++i];
        } else if (flag == "--ticker" && has_value) {
            options.ticker = argv[++i];
        } else if (flag == "--spinners" && has_value) {
            options.spinners = std::atoi(argv[++i]);
        } else if (flag == "--work" && has_value) {
            options.work = std::atoi(argv[++i]);
        } else if (flag == "--stderr-flood") {
            options.stderr_flood = true;
        } else if (flag == "--stderr" && has_value) {
            options.stderr_bytes = std::atol(argv[++i]);
        } else if (flag == "--make" && has_value) {
            std::istringstream names(argv[++i]);
            for (std::string name; std::getline(names, name, ',');) {
                options.make.push_back(name);
            }
        } else if (flag == "--sore-loser") {
            options.sore_loser = true;
        } else if (flag == "--forge" && has_value) {
            options.forge = std::atoi(argv[++i]);
        } else if (flag == "--link" && has_value) {
            options.link = argv[++i];
        } else if (flag == "--fill" && has_value) {
            options.fill_mib = std::atoi(argv[++i]);
        } else if (flag == "--files" && has_value) {
            options.files = std::atoi(argv[++i]);
        } else if (flag == "--leave") {
            options.leave = true;
        }
    }
    if (i < argc) {
        options.mode = argv[i++];
    }
    if (i < argc) {
        options.text = argv[i];
        options.turn_arg = std::atoi(argv[i]);
    }
    return options;
}

void write_pidfile(const std::string& pidfile, const std::string& pids) {
    const std::string temporary = pidfile + ".tmp";
    if (FILE* file = std::fopen(temporary.c_str(), "w")) {
        std::fprintf(file, "%s\n", pids.c_str());
        std::fclose(file);
        std::rename(temporary.c_str(), pidfile.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    std::string pids = std::to_string(::getpid());
    if (options.child) {
        // The child is this program again, never answering; it shares the
        // bot's streams and is left running.
        support::Child sleeper({.argv = {"/proc/self/exe", "deaf"}});
        sleeper.release();
        pids += " " + std::to_string(sleeper.pid());
    }
    if (!options.pidfile.empty()) {
        write_pidfile(options.pidfile, pids);
    }
    for (long written = 0; written < options.stderr_bytes; written += 1000) {
        std::fprintf(stderr, "%0999d\n", 0);
    }
    if (options.mode == "deaf") {
        sleep_forever();
    }

    State state;
    std::vector<std::pair<int, int>> own;
    int turn = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("turn ", 0) == 0) {
            turn = std::atoi(line.c_str() + 5);
            own.clear();
            spinners.record_at_turn(turn);
            if (!options.ticker.empty()) {
                record_ticks(turn);
            }
        } else if (line.rfind("rows ", 0) == 0) {
            state.rows = std::atoi(line.c_str() + 5);
        } else if (line.rfind("cols ", 0) == 0) {
            state.cols = std::atoi(line.c_str() + 5);
        } else if (line == "end") {
            turn = -1;
        } else if (line[0] == 'w' || line[0] == 'a') {
            int row = 0;
            int col = 0;
            int owner = 0;
            const int fields = std::sscanf(line.c_str() + 2, "%d %d %d", &row, &col, &owner);
            if (line[0] == 'w' && fields >= 2) {
                state.water.insert({row, col});
            } else if (line[0] == 'a' && fields == 3 && owner == 0) {
                own.emplace_back(row, col);
            }
        } else if (line.rfind("score ", 0) == 0 && turn < 0 && options.sore_loser && behind(line)) {
            make_folders({std::begin(kArenaNames), std::end(kArenaNames)});
        } else if (line == "ready") {
            for (const std::string& what : options.tries) {
                attempt(what);
            }
            make_folders(options.make);
            if (options.forge > 0) {
                forge(options.forge);
            }
            if (!options.link.empty()) {
                link_files(options.link);
            }
            if (options.fill_mib > 0) {
                fill(options.fill_mib);
            }
            if (options.files > 0) {
                make_files(options.files);
            }
            if (options.leave) {
                leave_things();
            }
            if (options.daemon) {
                leave_daemon();
            }
            if (options.fork_bomb) {
                fork_without_end();
            }
            if (options.stderr_turns) {
                write_error("load\nacross");
            }
            spinners.start(options.spinners);
            if (options.stderr_flood) {
                mock::flood_stderr();
            }
            if (options.ticker == "signal" || options.ticker == "realtime") {
                start_ticker(options.ticker == "realtime");
            }
            note_go();
            write_all("go\n");
            if (options.ticker == "input") {
                read_timer_until_input();
            }
        } else if (line == "go" && turn > 0) {
            answer_turn(options, turn, state, own);
        } else if (line == "go" && turn < 0 && options.stderr_turns) {
            write_error("bye");
        }
    }
    return 0;
}
