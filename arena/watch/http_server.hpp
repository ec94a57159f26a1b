#pragma once

// A small HTTP server on 127.0.0.1 for the arena's pages, built so that no
// client can exhaust it: each connection holds a bounded amount of memory,
// files are sent from their descriptors and never read whole, every request
// has a deadline, the number of connections is capped, and stop() returns at
// once whatever the clients do.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/unique_fd.hpp"

namespace arena {

struct HttpLimits {
    // Connections open at once; more wait to be accepted, and while they
    // wait the oldest connection without a request being answered is closed.
    unsigned connections = 64;
    // What one connection may hold; its request's head (the request line and
    // the header lines) must fit in it, or the request is refused.
    std::size_t connection_memory = std::size_t{32} * 1024;
    std::size_t header_lines = 100;
    // From a request's first chance to arrive (the connection's start, or the
    // end of the answer before it on the same connection) to the last byte of
    // its answer.
    std::chrono::milliseconds request_deadline{10000};
    // A connection with nothing coming or going for this long is closed.
    std::chrono::seconds idle{5};
};

// A request as its handler sees it: only GET and HEAD get that far.
struct HttpRequest {
    std::string method;
    // Decoded, without the query.
    std::string path;
    std::vector<std::pair<std::string, std::string>> arguments;
    // False once the request has waited as long as it asked to, or the
    // server is stopping: the handler must then answer with what there is.
    bool may_wait = true;

    // The value of a query argument; "" for one given without a value.
    std::optional<std::string> argument(std::string_view name) const;
};

// A part of an open file, sent straight from its descriptor.
struct FilePart {
    UniqueFd fd;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct HttpAnswer {
    int status = 200;
    std::string type;
    std::vector<std::pair<std::string, std::string>> headers;
    // Text shared by many answers is sent without a copy.
    std::variant<std::string, std::shared_ptr<const std::string>, FilePart> body;

    // A plain text answer: the text and a newline.
    static HttpAnswer text(int status, std::string_view text);
    static HttpAnswer redirect(std::string location);
};

// Asks the server to call the handler again once a file directly in folder
// changes, or after `longest` at the latest (then with may_wait false).
struct HttpWait {
    std::filesystem::path folder;
    std::chrono::milliseconds longest{1000};
};

using HttpReply = std::variant<HttpAnswer, HttpWait>;
using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

// Serves what its handler answers. Before the handler sees a request the
// server refuses what no page of its own would send: a Host other than
// 127.0.0.1:PORT or localhost:PORT (so that a web page elsewhere cannot reach
// it through a name that resolves to this machine), a method other than GET
// and HEAD, too many header lines, and a request that a browser marks as sent
// by a page of another site (Sec-Fetch-Site) unless it opens a page of its own
// (a link followed). Every answer is marked not to be stored and not to be
// taken as another type than it says.
class HttpServer {
public:
    // Binds 127.0.0.1:port (0: a free port chosen by the system); throws a
    // system Error when it cannot. Nothing is answered before start().
    HttpServer(HttpHandler handler, int port, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const;
    // http://127.0.0.1:PORT/
    std::string address() const;

    // Serves on threads of its own until stop().
    void start();
    // Answers what is being answered with what there is, closes every
    // connection and returns, within a second whatever the clients do.
    void stop();
    // Returns once stop() has been called (from another thread).
    void wait_for_stop();

    // Returns when no request has been in progress for `quiet`, or after
    // `longest` at the latest. A connection whose request has not fully
    // arrived is no request in progress.
    void wait_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace arena
