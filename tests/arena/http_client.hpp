#pragma once

// A raw HTTP client for the tests of the watch server: it sends requests byte
// for byte as written, so that a test can send what no browser would.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace arena::test {

struct Reply {
    // 0 when no answer came.
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
};

// Connects to address:port; -1 when nothing answers there.
int connect_to(const std::string& address, int port);

// Sends one request with the given Host header (none when empty) and extra
// header lines (each ending in \r\n), and reads the whole answer, waiting at
// most `wait_seconds` for it.
Reply ask(int port, const std::string& method, const std::string& target,
          const std::optional<std::string>& host, const std::string& extra = "",
          int wait_seconds = 30);

// GET target with this server's own Host.
Reply get(int port, const std::string& target);

// The status of GET target, read from the answer's first line alone, so that
// a test can ask for what must not be sent whole.
int status_of(int port, const std::string& target);

// Connections that send the head of a request a byte at a time, from a thread
// of their own, and never finish it.
class Tricklers {
public:
    Tricklers(int port, int count, std::chrono::milliseconds every);
    ~Tricklers();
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

} // namespace arena::test
