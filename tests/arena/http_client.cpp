// The tests' raw HTTP client; see http_client.hpp.

#include "tests/arena/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace arena::test {

int connect_to(const std::string& address, int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

namespace {

Reply parsed(const std::string& answer) {
    Reply reply;
    const std::size_t head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos || answer.size() < 12) {
        return reply;
    }
    reply.status = std::stoi(answer.substr(9, 3));
    std::size_t line = answer.find("\r\n") + 2;
    while (line < head_end) {
        const std::size_t end = answer.find("\r\n", line);
        const std::size_t colon = answer.find(':', line);
        reply.headers[answer.substr(line, colon - line)] =
            answer.substr(colon + 2, end - colon - 2);
        line = end + 2;
    }
    reply.body = answer.substr(head_end + 4);
    return reply;
}

} // namespace

Reply ask(int port, const std::string& method, const std::string& target,
          const std::optional<std::string>& host, const std::string& extra, int wait_seconds) {
    const int socket = connect_to("127.0.0.1", port);
    if (socket < 0) {
        return {};
    }
    timeval wait{wait_seconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string request = method + " " + target + " HTTP/1.1\r\nConnection: close\r\n";
    if (host) {
        request += "Host: " + *host + "\r\n";
    }
    request += extra + "\r\n";
    ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (ssize_t count; (count = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(socket);
    return parsed(answer);
}

Reply get(int port, const std::string& target) {
    return ask(port, "GET", target, "127.0.0.1:" + std::to_string(port));
}

int status_of(int port, const std::string& target) {
    const int socket = connect_to("127.0.0.1", port);
    if (socket < 0) {
        return 0;
    }
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    std::string line;
    char c = 0;
    while (line.size() < 12 && ::recv(socket, &c, 1, 0) == 1) {
        line += c;
    }
    ::close(socket);
    return line.size() == 12 ? std::stoi(line.substr(9, 3)) : 0;
}

Tricklers::Tricklers(int port, int count, std::chrono::milliseconds every) {
    const std::string start =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
    for (int n = 0; n < count; ++n) {
        const int socket = connect_to("127.0.0.1", port);
        if (socket >= 0) {
            ::send(socket, start.data(), start.size(), MSG_NOSIGNAL);
            sockets_.push_back(socket);
        }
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

Tricklers::~Tricklers() {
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

} // namespace arena::test
