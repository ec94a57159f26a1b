// The arena's HTTP server on its own: stopped while its clients hold it, and
// filled with connections that never finish their requests.
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "tests/arena/fixtures.hpp"
#include "tests/arena/http_client.hpp"
#include "tests/support/files.hpp"
#include "watch/http_server.hpp"

namespace arena::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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

} // namespace
} // namespace arena::test
