// What a client can take of the watch server: the HTTP server alone, stopped
// while its clients hold it and filled with connections that never finish
// their requests, and whole games watched through the arena while an
// attacker floods, trickles and asks for a huge file a bot left behind.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "match/layout.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/arena/http_client.hpp"
#include "tests/support/child.hpp"
#include "tests/support/files.hpp"
#include "watch/http_server.hpp"

namespace arena::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Connections that send the head of a request a byte at a time, from a thread
// of their own, and never finish it.
class Tricklers {
public:
    Tricklers(int port, int count, std::chrono::milliseconds every) {
        const std::string start =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
        for (int n = 0; n < count; ++n) {
            const int socket = connect_to("127.0.0.1", port);
            EXPECT_GE(socket, 0);
            ::send(socket, start.data(), start.size(), MSG_NOSIGNAL);
            sockets_.push_back(socket);
        }
        thread_ = std::thread([this, every] {
            std::unique_lock lock(mutex_);
            while (!wake_.wait_for(lock, every, [this] { return done_; })) {
                for (const int socket : sockets_) {
                    ::send(socket, "a", 1, MSG_NOSIGNAL);
                }
            }
        });
    }
    ~Tricklers() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        for (const int socket : sockets_) {
            ::close(socket);
        }
    }
    Tricklers(const Tricklers&) = delete;
    Tricklers& operator=(const Tricklers&) = delete;

    const std::vector<int>& sockets() const { return sockets_; }

private:
    std::vector<int> sockets_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

HttpAnswer file_answer(const std::filesystem::path& path) {
    HttpAnswer answer;
    FilePart part{UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 0,
                  std::filesystem::file_size(path)};
    answer.body = std::move(part);
    return answer;
}

TEST(HttpServer, StopsWithinASecondWhateverItsClientsDo) {
    const std::filesystem::path folder = temporary_folder("stop");
    const std::filesystem::path big = folder / "big.bin";
    support::write_file(big, "");
    std::filesystem::resize_file(big, std::uintmax_t{256} << 20);
    HttpServer server(
        [&](const HttpRequest& request) -> HttpReply {
            if (request.path == "/wait") {
                if (request.may_wait) {
                    return HttpWait{folder, 60s};
                }
                return HttpAnswer::text(200, "gave up waiting");
            }
            return file_answer(big);
        },
        0);
    server.start();
    const int port = server.port();
    // One waits for a change that never comes, one takes a large file and
    // never reads it, one never finishes its request, one stays idle.
    auto waiter = std::async(std::launch::async, [port] { return get(port, "/wait"); });
    const int reader = connect_to("127.0.0.1", port);
    const std::string request =
        "GET /big HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    ::send(reader, request.data(), request.size(), MSG_NOSIGNAL);
    const Tricklers trickler(port, 1, 1000ms);
    const int idle = connect_to("127.0.0.1", port);
    std::this_thread::sleep_for(300ms);

    const Clock::time_point before = Clock::now();
    server.stop();
    EXPECT_LT(Clock::now() - before, 1s);
    // The waiting request is answered with what there is.
    EXPECT_EQ(waiter.get().body, "gave up waiting\n");
    ::close(reader);
    ::close(idle);
}

TEST(HttpServer, AnswersARealRequestWhileEveryPlaceIsHeldAndEndsRequestsAtTheirDeadline) {
    HttpLimits limits;
    limits.connections = 4;
    limits.request_deadline = 60s;
    HttpServer server([](const HttpRequest&) -> HttpReply { return HttpAnswer::text(200, "hi"); },
                      0, limits);
    server.start();
    // Every place is taken by a request that never ends; the oldest gives its
    // place to the newcomer long before its deadline.
    const Tricklers held(server.port(), 4, 200ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(
        ask(server.port(), "GET", "/", "127.0.0.1:" + std::to_string(server.port()), "", 10).status,
        200);
    server.stop();

    limits.request_deadline = 500ms;
    HttpServer strict([](const HttpRequest&) -> HttpReply { return HttpAnswer::text(200, "hi"); },
                      0, limits);
    strict.start();
    const Tricklers slow(strict.port(), 1, 100ms);
    timeval wait{20, 0};
    ::setsockopt(slow.sockets()[0], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte = 0;
    const Clock::time_point before = Clock::now();
    // Closed, with nothing to say to a request that never arrived.
    EXPECT_EQ(::recv(slow.sockets()[0], &byte, 1, 0), 0);
    EXPECT_LT(Clock::now() - before, 10s);
}

// A game of the arena watched with --watch: one bot first leaves a large
// sparse file in its folder (it takes no disk) and then holds turn 1 until
// the test lets it go on, so that the test knows the game is being played.
class WatchedGame {
public:
    explicit WatchedGame(const std::string& name) : folder_(temporary_folder(name)) {
        const std::filesystem::path bot = folder_ / "holder.sh";
        support::write_file(bot,
                            "truncate -s 1536M big.bin\n"
                            "while read -r line; do\n"
                            "    case \"$line\" in\n"
                            "        ready) echo go ;;\n"
                            "        go) while [ ! -e release ]; do sleep 0.02; done; echo go ;;\n"
                            "    esac\n"
                            "done\n");
        support::child_options how;
        how.argv = {ARENA_TEST_ARENA,
                    "play",
                    "--watch",
                    "--json",
                    "--out",
                    "game",
                    "--turns",
                    "5",
                    "--loadtime",
                    "120000",
                    "--turntime",
                    "120000",
                    "sh " + bot.string(),
                    "random"};
        how.directory = folder_;
        how.output = support::stream::discarded();
        how.errors = support::stream::from_file(folder_ / "errors.txt");
        arena_.emplace(how);
        const std::regex address("watch at http://127\\.0\\.0\\.1:([0-9]+)/");
        std::smatch found;
        for (const Clock::time_point end = Clock::now() + 60s; Clock::now() < end;) {
            const std::string errors = support::read_file(folder_ / "errors.txt");
            if (std::regex_search(errors, found, address)) {
                port_ = std::stoi(found[1]);
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "no watch address: " << support::read_file(folder_ / "errors.txt");
    }

    int port() const { return port_; }
    pid_t pid() const { return arena_->pid(); }
    std::filesystem::path game() const { return folder_ / "game"; }
    void release() const { support::write_file(work_folder(game(), 0) / "release", ""); }
    // Waits for the end; how long after the game's last turn it came.
    std::pair<support::exit_info, Clock::duration> wait_for_exit() {
        std::optional<Clock::time_point> over;
        for (const Clock::time_point end = Clock::now() + 60s; Clock::now() < end;) {
            if (!over && std::filesystem::exists(game() / "result.json")) {
                over = Clock::now();
            }
            if (const std::optional<support::exit_info> ended = arena_->poll()) {
                return {*ended, Clock::now() - over.value_or(Clock::now())};
            }
            std::this_thread::sleep_for(20ms);
        }
        return {arena_->wait(1ms), 60s};
    }

private:
    std::filesystem::path folder_;
    std::optional<support::child> arena_;
    int port_ = 0;
};

TEST(WatchedGame, AHugeFileInABotsFolderAndAFloodOfHeaderLinesLeaveTheArenaSmall) {
    WatchedGame game("watch-memory");
    ASSERT_GT(game.port(), 0);
    const std::filesystem::path big = work_folder(game.game(), 0) / "big.bin";
    for (const Clock::time_point end = Clock::now() + 60s;
         !std::filesystem::exists(big) && Clock::now() < end;) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(status_of(game.port(), "/bot-0/work/big.bin"), 403);

    // 300,000 header lines of a kilobyte each, on one connection.
    const int flood = connect_to("127.0.0.1", game.port());
    const std::string head =
        "GET /replay.json HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(game.port()) + "\r\n";
    ::send(flood, head.data(), head.size(), MSG_NOSIGNAL);
    std::string block;
    for (int line = 0; line < 1000; ++line) {
        block += "X-Flood-" + std::to_string(line) + ": " + std::string(1000, 'v') + "\r\n";
    }
    for (int n = 0; n < 300; ++n) {
        if (::send(flood, block.data(), block.size(), MSG_NOSIGNAL) < 0) {
            break;
        }
    }
    ::send(flood, "\r\n", 2, MSG_NOSIGNAL);
    ::close(flood);

    const std::int64_t peak_kib = support::memory_of(game.pid()).peak_kib;
    game.release();
    EXPECT_EQ(game.wait_for_exit().first.code, 0);
    if (!built_with_sanitizers()) {
        EXPECT_LT(peak_kib, 256 * 1024) << "the arena's peak resident memory, in KiB";
    }
}

TEST(WatchedGame, TricklingConnectionsNeitherShutOutAPageNorHoldTheArenaAfterTheGame) {
    WatchedGame game("watch-trickle");
    ASSERT_GT(game.port(), 0);
    const Tricklers tricklers(game.port(), 40, 3000ms);
    std::this_thread::sleep_for(200ms);
    const Reply page =
        ask(game.port(), "GET", "/", "127.0.0.1:" + std::to_string(game.port()), "", 10);
    EXPECT_EQ(page.status, 200);
    game.release();
    const auto [ended, after_game] = game.wait_for_exit();
    EXPECT_EQ(ended.code, 0);
    EXPECT_LT(after_game, 15s);
}

} // namespace
} // namespace arena::test
