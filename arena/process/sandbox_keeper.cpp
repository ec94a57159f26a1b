// The keeper of sandboxes kept for many games, and the join step that starts
// a bot in one; see sandbox_keeper.hpp.

#include "process/sandbox_keeper.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/bot_disk.hpp"
#include "process/bot_user.hpp"
#include "process/child.hpp"
#include "process/descriptor_passing.hpp"
#include "process/sandbox_channel.hpp"
#include "process/sandbox_inside.hpp"
#include "process/sandbox_probe.hpp"
#include "process/sandbox_view.hpp"
#include "process/spawn.hpp"
#include "process/step_line.hpp"
#include "util/clock.hpp"
#include "util/errno_text.hpp"
#include "util/error.hpp"
#include "util/whole_number.hpp"

namespace arena {

namespace {

namespace fs = std::filesystem;

// The descriptor the keeper finds its listening socket on.
constexpr int kListener = 3;
// The sandboxes kept idle beyond the most that were ever busy at once.
constexpr std::size_t kSpareIdle = 8;
// The sandboxes that start at once. Their mounts contend in the kernel: many
// more at once take longer, the first of them too, than the same in turns.
constexpr std::size_t kStartingAtOnce = 8;
// A sandbox still starting after this long holds back no other.
constexpr Micros kLongestStart = std::chrono::seconds(5);

fs::path socket_path(const fs::path& keeper) {
    return keeper / "keeper.sock";
}

std::optional<sockaddr_un> address_of(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The listening socket of a keeper in folder, which only the arena's user
// may reach: the folder is its alone.
UniqueFd listen_at(const fs::path& folder) {
    const std::optional<sockaddr_un> address = address_of(socket_path(folder));
    UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!address || !listener.valid() ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
            0 ||
        ::listen(listener.get(), SOMAXCONN) != 0) {
        return {};
    }
    return listener;
}

std::optional<fs::path> make_keeper_folder() {
    std::string pattern = "/var/tmp/arena-sandboxes-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    const fs::path folder = pattern;
    if (::mkdir(kept_seat_folder(folder).c_str(), 0755) != 0) {
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    return folder;
}

void remove_keeper_folder(const fs::path& folder) {
    ::unlink(socket_path(folder).c_str());
    ::rmdir(kept_seat_folder(folder).c_str());
    ::rmdir(folder.c_str());
}

// Sends the arena the bot's working folder on its disk, as the first report
// on the socket to the bot's sandbox.
bool send_disk(int socket, int work) {
    InsideReport report;
    report.kind = InsideReport::Kind::disk;
    return send_with_descriptor(socket, &report, sizeof report, work);
}

// A join step's request, read from its words: the view, which names the
// sandbox it may have, and the inside step with the bot's command.
struct Request {
    std::vector<std::string> view;
    std::vector<std::string> inside;
    BotUser user{};
};

std::optional<Request> read_request(const std::vector<std::string>& words) {
    const std::optional<std::size_t> count =
        words.empty() ? std::nullopt : whole_number<std::size_t>(words[0]);
    if (!count || words.size() < 1 + *count + static_cast<std::size_t>(kInsideWords)) {
        return std::nullopt;
    }
    Request request;
    const auto view_end = words.begin() + 1 + static_cast<std::ptrdiff_t>(*count);
    request.view.assign(words.begin() + 1, view_end);
    request.inside.assign(view_end, words.end());
    const auto uid = whole_number<uid_t>(request.inside[kInsideUidWord]);
    const auto gid = whole_number<gid_t>(request.inside[kInsideGidWord]);
    if (!uid || !gid) {
        return std::nullopt;
    }
    request.user = {*uid, *gid};
    return request;
}

// A game waiting for its sandbox: what the join step sent, and the
// connection to it.
struct Placement {
    Request request;
    WordsMessage message;
    UniqueFd connection;
};

// One kept sandbox: its view, its process (bubblewrap, then the resident
// step), the folders its bots write, and the game that has it or waits for
// it to start.
struct Kept {
    Kept(std::vector<std::string> shown, ChildProcess started)
        : view(std::move(shown)), process(std::move(started)) {}

    std::vector<std::string> view;
    ChildProcess process;
    MonoTime started_at = now_us();
    UniqueFd work;
    UniqueFd tmp;
    UniqueFd shared;
    bool busy = false;
    std::optional<Placement> waiting;
    std::uint64_t last_used = 0;
};

void refuse(int connection, const std::string& why) {
    const std::string text = "cannot confine the bot: the sandboxes' keeper: " + why;
    [[maybe_unused]] const ssize_t sent =
        ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
}

// Hands the game its sandbox: the bot's folders become its user's, the arena
// gets the bot's working folder, and the sandbox the game.
std::optional<std::string> place(Kept& kept, const Placement& game) {
    const BotUser user = game.request.user;
    for (const UniqueFd* folder : {&kept.work, &kept.tmp}) {
        if (::fchown(folder->get(), user.uid, user.gid) != 0 ||
            ::fchmod(folder->get(), 0755) != 0) {
            return "the bot's disk: " + errno_text(errno);
        }
    }
    const int arena = game.message.fds[0].get();
    if (!send_disk(arena, kept.work.get())) {
        return "sending the bot's disk: " + errno_text(errno);
    }
    if (!send_words<3>(kept.process.control().fd(), game.request.inside,
                       {arena, game.message.fds[1].get(), game.connection.get()})) {
        return "the kept sandbox is gone: " + errno_text(errno);
    }
    return std::nullopt;
}

class Keeper {
public:
    // Keeps sandboxes in folder until a signal comes on ended.
    Keeper(fs::path folder, int disk_mib, int ended)
        : folder_(std::move(folder)), disk_mib_(disk_mib), ended_(ended) {}

    // Starts the sandboxes the run's first games will ask for, before they
    // ask; they are kept at least until as many games have had one.
    void prepare(const std::vector<KeptViews>& prepared) {
        for (const KeptViews& views : prepared) {
            for (int n = 0; n < views.count; ++n) {
                wanted_.push_back(views.view);
                ++prepared_;
            }
        }
        start_wanted();
    }

    [[noreturn]] void run() {
        for (;;) {
            std::vector<pollfd> fds = {{kListener, POLLIN, 0}, {ended_, POLLIN, 0}};
            for (const auto& kept : kept_) {
                fds.push_back({kept->process.control().fd(), POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), wait_ms()) < 0 && errno != EINTR) {
                std::_Exit(1);
            }
            if (fds[1].revents != 0) {
                // The run is over: its sandboxes end with this process.
                remove_keeper_folder(folder_);
                std::_Exit(0);
            }
            std::vector<Kept*> gone;
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents != 0 && !on_message(*kept_[i - 2])) {
                    gone.push_back(kept_[i - 2].get());
                }
            }
            for (Kept* kept : gone) {
                if (kept->waiting) {
                    refuse(kept->waiting->connection.get(), "its sandbox did not start");
                }
            }
            std::erase_if(kept_, [&](const auto& kept) {
                return std::find(gone.begin(), gone.end(), kept.get()) != gone.end();
            });
            if ((fds[0].revents & POLLIN) != 0) {
                accept_one();
            }
            start_wanted();
            evict_idle();
        }
    }

private:
    // False when the sandbox is gone, or is not to be used again.
    bool on_message(Kept& kept) {
        const int socket = kept.process.control().fd();
        if (!kept.shared.valid()) {
            return on_started(kept, socket);
        }
        char released = 0;
        const ssize_t count = ::recv(socket, &released, 1, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        return count == 1 && released == 'f' && release(kept);
    }

    // The sandbox's first message: the folders its bots write. The game
    // that waits for it has it now.
    static bool on_started(Kept& kept, int socket) {
        auto fds = receive_descriptors<3>(socket);
        if (!fds) {
            return false;
        }
        kept.work = std::move((*fds)[0]);
        kept.tmp = std::move((*fds)[1]);
        kept.shared = std::move((*fds)[2]);
        if (kept.waiting) {
            const std::optional<std::string> failed = place(kept, *kept.waiting);
            if (failed) {
                refuse(kept.waiting->connection.get(), *failed);
                return false;
            }
            kept.waiting.reset();
        }
        return true;
    }

    // Empties what the game's bot could write, for the next game, which may
    // wait for it already.
    bool release(Kept& kept) {
        for (const UniqueFd* folder : {&kept.work, &kept.tmp, &kept.shared}) {
            if (!empty_folder(folder->get())) {
                return false;
            }
        }
        kept.busy = false;
        kept.last_used = ++uses_;
        std::optional<Placement> game = next_waiting(kept.view);
        return !game || give(kept, std::move(*game));
    }

    void accept_one() {
        UniqueFd connection(::accept4(kListener, nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            return;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            return;
        }
        // The join step sends its request at once; no other may hold this up.
        const timeval timeout{1, 0};
        ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::optional<WordsMessage> message = receive_words<2>(connection.get());
        std::optional<Request> request =
            message && message->fds.size() == 2 ? read_request(message->words) : std::nullopt;
        if (!request) {
            refuse(connection.get(), "a request that is not one");
            return;
        }
        Placement game{std::move(*request), std::move(*message), std::move(connection)};
        ++placed_;
        if (Kept* kept = idle_sandbox(game.request.view)) {
            if (!give(*kept, std::move(game))) {
                std::erase_if(kept_, [&](const auto& one) { return one.get() == kept; });
            }
        } else {
            wait_for_sandbox(std::move(game));
        }
    }

    // A sandbox of the view that no game has, started or on its way.
    Kept* idle_sandbox(const std::vector<std::string>& view) const {
        for (const auto& kept : kept_) {
            if (!kept->busy && kept->view == view) {
                return kept.get();
            }
        }
        return nullptr;
    }

    // Gives the game the sandbox, or, while it starts, once it has started;
    // false when the game could not have it, and the sandbox is not to be
    // used again.
    bool give(Kept& kept, Placement game) {
        kept.busy = true;
        note_busy();
        if (!kept.shared.valid()) {
            kept.waiting = std::move(game);
        } else if (const std::optional<std::string> failed = place(kept, game)) {
            refuse(game.connection.get(), *failed);
            return false;
        }
        return true;
    }

    // The game waits for a sandbox of its view: a new one, or one that a
    // game gives back first.
    void wait_for_sandbox(Placement game) {
        const std::vector<std::string>& view = game.request.view;
        const auto waiting =
            std::count_if(waiting_.begin(), waiting_.end(),
                          [&](const Placement& one) { return one.request.view == view; });
        if (std::count(wanted_.begin(), wanted_.end(), view) <= waiting) {
            wanted_.push_back(view);
        }
        waiting_.push_back(std::move(game));
    }

    // The game that has waited longest for a sandbox of the view, taken
    // from those that wait.
    std::optional<Placement> next_waiting(const std::vector<std::string>& view) {
        const auto game = std::find_if(waiting_.begin(), waiting_.end(), [&](const Placement& one) {
            return one.request.view == view;
        });
        if (game == waiting_.end()) {
            return std::nullopt;
        }
        Placement taken = std::move(*game);
        waiting_.erase(game);
        return taken;
    }

    // Starts the sandboxes wanted, as many as may start at once, each for
    // the game that has waited longest for its view, if any. A sandbox that
    // cannot start fails every game that waits for its view.
    void start_wanted() {
        while (starting() < kStartingAtOnce && !wanted_.empty()) {
            const std::vector<std::string> view = std::move(wanted_.front());
            wanted_.pop_front();
            std::optional<Placement> game = next_waiting(view);
            try {
                Kept& kept =
                    start_sandbox(view, game ? std::optional(game->request.user) : std::nullopt);
                if (game) {
                    // Not started yet, it cannot fail the game here.
                    give(kept, std::move(*game));
                }
            } catch (const Error& error) {
                for (; game; game = next_waiting(view)) {
                    refuse(game->connection.get(), error.what());
                }
                std::erase(wanted_, view);
            }
        }
    }

    // The sandboxes that hold back others while they start.
    std::size_t starting() const {
        const MonoTime now = now_us();
        return static_cast<std::size_t>(
            std::count_if(kept_.begin(), kept_.end(), [&](const auto& one) {
                return !one->shared.valid() && now - one->started_at < kLongestStart;
            }));
    }

    // How long the keeper may wait for its sockets: until a sandbox wanted
    // may start for want of another's start, else for ever.
    int wait_ms() const {
        if (wanted_.empty() || starting() < kStartingAtOnce) {
            return -1;
        }
        MonoTime first = kNoDeadline;
        for (const auto& kept : kept_) {
            if (!kept->shared.valid()) {
                first = std::min(first, kept->started_at + kLongestStart);
            }
        }
        const Micros left = std::max(Micros::zero(), first - now_us());
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()) + 1;
    }

    void note_busy() {
        const auto busy = static_cast<std::size_t>(
            std::count_if(kept_.begin(), kept_.end(), [](const auto& one) { return one->busy; }));
        most_busy_ = std::max(most_busy_, busy);
    }

    // A new sandbox of the view, which starts without waiting: its disk is
    // made on its way, owned by user until a game has it.
    Kept& start_sandbox(const std::vector<std::string>& view, const std::optional<BotUser>& user) {
        const fs::path seat = kept_seat_folder(folder_);
        SpawnOptions options;
        options.argv =
            disk_command({seat, user}, disk_mib_, kept_sandbox_command(view, seat / "work"));
        options.workdir = folder_;
        options.through_sandbox = true;
        kept_.push_back(std::make_unique<Kept>(view, ChildProcess::spawn(options)));
        return *kept_.back();
    }

    // Idle sandboxes beyond what the games have needed at once, and a few
    // more, are ended, the longest idle first; those made before the games
    // asked are kept until as many games have had a sandbox.
    void evict_idle() {
        const std::size_t kept_at_least = placed_ < prepared_ ? prepared_ : 0;
        for (;;) {
            std::vector<Kept*> idle;
            for (const auto& kept : kept_) {
                if (!kept->busy) {
                    idle.push_back(kept.get());
                }
            }
            if (idle.size() <= std::max(most_busy_ + kSpareIdle, kept_at_least)) {
                return;
            }
            const Kept* oldest = *std::min_element(idle.begin(), idle.end(), [](auto* a, auto* b) {
                return a->last_used < b->last_used;
            });
            std::erase_if(kept_, [&](const auto& kept) { return kept.get() == oldest; });
        }
    }

    fs::path folder_;
    int disk_mib_;
    int ended_;
    std::vector<std::unique_ptr<Kept>> kept_;
    std::size_t most_busy_ = 0;
    std::uint64_t uses_ = 0;
    // The sandboxes made before the games asked, and the games given one.
    std::size_t prepared_ = 0;
    std::size_t placed_ = 0;
    // The views of the sandboxes to start, in turn, and the games that wait
    // for a sandbox, in the order they came.
    std::deque<std::vector<std::string>> wanted_;
    std::vector<Placement> waiting_;
};

} // namespace

fs::path kept_seat_folder(const fs::path& keeper) {
    return keeper / "seat";
}

std::optional<SandboxKeeper> SandboxKeeper::start(const Confinement& confinement, bool cgroups,
                                                  int disk_mib, const FirstViews& first_views) {
    if (!confinement.confined || cgroups || !bots_have_users()) {
        return std::nullopt;
    }
    const std::optional<fs::path> folder = make_keeper_folder();
    if (!folder) {
        return std::nullopt;
    }
    const UniqueFd listener = listen_at(*folder);
    if (!listener.valid()) {
        remove_keeper_folder(*folder);
        return std::nullopt;
    }
    std::vector<std::string> argv = {launcher_program().string(),
                                     kLaunchArgument,
                                     kKeepArgument,
                                     std::to_string(::getpid()),
                                     sandbox_features(sandbox_support()),
                                     folder->string(),
                                     std::to_string(disk_mib)};
    for (const KeptViews& views : first_views ? first_views(*folder) : std::vector<KeptViews>()) {
        argv.push_back(std::to_string(views.count));
        argv.push_back(std::to_string(views.view.size()));
        argv.insert(argv.end(), views.view.begin(), views.view.end());
    }
    Spawn spawn(argv);
    spawn.named("the sandboxes' keeper")
        .own_group()
        .reset_signals({SIGPIPE, SIGINT, SIGTERM, SIGHUP})
        .open(0, "/dev/null", O_RDONLY)
        .open(1, "/dev/null", O_WRONLY)
        .give(STDERR_FILENO, 2)
        .give(listener.get(), kListener)
        .close_from(kListener + 1);
    try {
        return SandboxKeeper(*folder, spawn.start());
    } catch (const SpawnError&) {
        remove_keeper_folder(*folder);
        return std::nullopt;
    }
}

SandboxKeeper::SandboxKeeper(SandboxKeeper&& other) noexcept
    : folder_(std::move(other.folder_)), pid_(std::exchange(other.pid_, -1)) {}

SandboxKeeper::~SandboxKeeper() {
    if (pid_ < 0) {
        return;
    }
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    remove_keeper_folder(folder_);
}

std::vector<std::string> SandboxKeeper::play_options() const {
    return {"--sandbox-keeper", folder_.string()};
}

std::vector<std::string> kept_view(const SandboxRequest& request) {
    return bot_view(request, sandbox_support().sized_tmp).args();
}

std::vector<std::string> joining_command(const fs::path& keeper, const SandboxRequest& request) {
    const std::vector<std::string> view = kept_view(request);
    std::vector<std::string> words = {launcher_program().string(), kLaunchArgument, kJoinArgument,
                                      keeper.string(), std::to_string(view.size())};
    words.insert(words.end(), view.begin(), view.end());
    const std::vector<std::string> inside = inside_step(inside_step_of(request));
    words.insert(words.end(), inside.begin(), inside.end());
    words.insert(words.end(), request.command.begin(), request.command.end());
    return words;
}

bool is_join_step(char** argv) {
    return argv[0] != nullptr && argv[1] != nullptr && argv[2] != nullptr &&
           std::strcmp(argv[1], kLaunchArgument) == 0 && std::strcmp(argv[2], kJoinArgument) == 0;
}

int run_join_step(int argc, char** argv) {
    // argv: program, "__launch", "join", folder, count, view…, inside…
    const std::optional<sockaddr_un> address =
        argc < 6 ? std::nullopt : address_of(socket_path(argv[3]));
    if (!address) {
        write_step_line("bad join arguments");
        return 127;
    }
    const UniqueFd keeper(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!keeper.valid() ||
        ::connect(keeper.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
            0 ||
        !send_words<2>(keeper.get(), std::vector<std::string>(argv + 4, argv + argc),
                       {kSandboxSocket, STDERR_FILENO})) {
        write_step_line("cannot confine the bot: the sandboxes' keeper: " + errno_text(errno));
        return 126;
    }
    ::close(kSandboxSocket);
    char answer[4096];
    ssize_t count = 0;
    while ((count = ::recv(keeper.get(), answer, sizeof answer, 0)) < 0 && errno == EINTR) {
    }
    if (count == static_cast<ssize_t>(sizeof(int))) {
        int status = 0;
        std::memcpy(&status, answer, sizeof status);
        return status;
    }
    write_step_line(count > 0 ? std::string(answer, static_cast<std::size_t>(count))
                              : std::string("cannot confine the bot: its kept sandbox is gone"));
    return 126;
}

namespace {

// The sandboxes to start at once, from the keeper's words past its disk
// size: COUNT SIZE VIEW… for each view.
std::optional<std::vector<KeptViews>> read_first_views(const std::vector<std::string>& words) {
    std::vector<KeptViews> all;
    for (std::size_t at = 0; at < words.size();) {
        const std::optional<int> count =
            at + 2 <= words.size() ? whole_number<int>(words[at]) : std::nullopt;
        const std::optional<std::size_t> size =
            count ? whole_number<std::size_t>(words[at + 1]) : std::nullopt;
        if (!size || *size > words.size() - at - 2) {
            return std::nullopt;
        }
        const auto first = words.begin() + static_cast<std::ptrdiff_t>(at + 2);
        all.push_back({{first, first + static_cast<std::ptrdiff_t>(*size)}, *count});
        at += 2 + *size;
    }
    return all;
}

} // namespace

int run_keeper_step(int argc, char** argv) {
    // argv: program, "__launch", "keep", parent, features, folder, disk MiB,
    // then the views to start at once
    const bool enough = argc >= 7;
    const std::optional<pid_t> parent = enough ? whole_number<pid_t>(argv[3]) : std::nullopt;
    const std::optional<SandboxSupport> support =
        enough ? support_of_features(argv[4]) : std::nullopt;
    const std::optional<int> disk_mib = enough ? whole_number<int>(argv[6]) : std::nullopt;
    const std::optional<std::vector<KeptViews>> first_views =
        enough ? read_first_views({argv + 7, argv + argc}) : std::nullopt;
    if (!parent || !support || !disk_mib || *disk_mib <= 0 || !first_views) {
        write_step_line("bad keeper arguments");
        return 127;
    }
    // The run's end, however it ends, is told by a signal that leaves time
    // to remove the folder.
    sigset_t end;
    sigemptyset(&end);
    sigaddset(&end, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &end, nullptr);
    const UniqueFd ended(::signalfd(-1, &end, SFD_CLOEXEC));
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != *parent || !ended.valid()) {
        return 127;
    }
    assume_sandbox_support(*support);
    // A game that is gone is found out from its socket's end.
    if (::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        write_step_line("cannot ignore SIGPIPE: " + errno_text(errno));
        return 127;
    }
    Keeper keeper(argv[5], *disk_mib, ended.get());
    keeper.prepare(*first_views);
    keeper.run();
}

} // namespace arena
