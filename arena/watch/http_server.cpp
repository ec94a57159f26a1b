// The HTTP server of the arena's pages, on the HTTP library of the system
// (libmicrohttpd), which answers on one thread of its own from an event loop.
// What the library does not bound by itself is bounded here, by a second
// thread, the keeper: it ends requests that pass their deadline, closes the
// oldest idle connection when others wait to be accepted, and wakes the
// requests that wait for a folder to change.
#include "watch/http_server.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include <microhttpd.h>

#include "util/errno_text.hpp"
#include "util/error.hpp"

namespace arena {

namespace {

using Clock = std::chrono::steady_clock;

// How long stop() lets the requests in progress (those that waited among
// them, answered at once) finish before it closes every connection.
constexpr std::chrono::milliseconds kLastAnswers{300};
constexpr int kBacklog = 128;
constexpr std::uint32_t kFolderChanges =
    IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const int lower = std::tolower(static_cast<unsigned char>(c));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Decodes the %HH escapes of a path or an argument in place, except %00: the
// library hands a path on as a C string, which a zero byte would cut short,
// so it stays as written and names no file.
std::size_t unescape(void*, MHD_Connection*, char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        const int high = *in == '%' ? hex_value(in[1]) : -1;
        const int low = high < 0 ? -1 : hex_value(in[2]);
        if (low >= 0 && (high | low) != 0) {
            *out++ = static_cast<char>(high * 16 + low);
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
    return static_cast<std::size_t>(out - text);
}

UniqueFd listening_socket(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const std::string where = "127.0.0.1:" + std::to_string(port);
    if (!fd.valid()) {
        throw Error::system(where + ": cannot open a socket: " + errno_text(errno));
    }
    // A port an earlier server left in TIME_WAIT can be taken again; never
    // SO_REUSEPORT, which would let a second server share it with this one.
    int yes = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), kBacklog) != 0) {
        throw Error::system(where + ": cannot listen there (" + errno_text(errno) +
                            "; is the port in use?)");
    }
    return fd;
}

int bound_port(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

struct DaemonStop {
    void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
};

struct ResponseRelease {
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using Response = std::unique_ptr<MHD_Response, ResponseRelease>;

using SharedText = std::shared_ptr<const std::string>;

void release_text(void* holder) {
    std::unique_ptr<SharedText>(static_cast<SharedText*>(holder));
}

Response text_response(SharedText text) {
    auto holder = std::make_unique<SharedText>(std::move(text));
    // The library only reads the buffer.
    void* data = const_cast<char*>((*holder)->data());
    Response response(MHD_create_response_from_buffer_with_free_callback_cls(
        (*holder)->size(), data, &release_text, holder.get()));
    if (response) {
        // The response owns the text now, and release_text frees it.
        holder.release(); // NOLINT(bugprone-unused-return-value): see above
    }
    return response;
}

Response file_response(FilePart part) {
    const int fd = part.fd.release();
    Response response(MHD_create_response_from_fd_at_offset64(part.size, fd, part.offset));
    if (!response) {
        ::close(fd);
    }
    return response;
}

Response body_response(std::variant<std::string, SharedText, FilePart> body) {
    if (auto* text = std::get_if<std::string>(&body)) {
        return text_response(std::make_shared<const std::string>(std::move(*text)));
    }
    if (auto* shared = std::get_if<SharedText>(&body)) {
        return text_response(std::move(*shared));
    }
    return file_response(std::move(std::get<FilePart>(body)));
}

MHD_Result collect_argument(void* out, MHD_ValueKind, const char* key, const char* value) {
    static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(
        key, value == nullptr ? "" : value);
    return MHD_YES;
}

std::string header_value(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value == nullptr ? "" : value;
}

// Whether a browser says a page of another site sent the request. A link
// followed from elsewhere to a page here is let through: it opens one page,
// as the user asked.
bool sent_by_another_site(MHD_Connection* connection) {
    const std::string site = header_value(connection, "Sec-Fetch-Site");
    if (site.empty() || site == "same-origin" || site == "none") {
        return false;
    }
    return header_value(connection, "Sec-Fetch-Mode") != "navigate" ||
           header_value(connection, "Sec-Fetch-Dest") != "document";
}

} // namespace

std::optional<std::string> HttpRequest::argument(std::string_view name) const {
    for (const auto& [key, value] : arguments) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

HttpAnswer HttpAnswer::text(int status, std::string_view text) {
    HttpAnswer answer;
    answer.status = status;
    answer.type = "text/plain; charset=utf-8";
    answer.body = std::string(text) + "\n";
    return answer;
}

HttpAnswer HttpAnswer::redirect(std::string location) {
    HttpAnswer answer = text(301, "moved to " + location);
    answer.headers.emplace_back("Location", std::move(location));
    return answer;
}

// One open connection, as the keeper sees it.
struct Connection {
    int fd = -1;
    // When its current request could first arrive.
    Clock::time_point since;
    // A request's head has arrived and its answer is not sent yet.
    bool busy = false;
    // Shut down here; the library has not closed it yet.
    bool cut = false;
    enum class Wait { none, suspended, resumed } wait = Wait::none;
    // The folder watch it waits on, and until when its request may wait.
    int watch = -1;
    std::optional<Clock::time_point> wait_until;
};

struct HttpServer::State {
    HttpHandler handler;
    HttpLimits limits;
    int port = 0;
    UniqueFd listener;
    int listener_fd = -1;
    UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    UniqueFd changes{::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)};
    std::unique_ptr<MHD_Daemon, DaemonStop> daemon;
    std::thread keeper;

    std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<MHD_Connection*, Connection> connections;
    // Requests waiting on each folder watch.
    std::map<int, int> watch_users;
    int busy = 0;
    int waiting = 0;
    int cuts_pending = 0;
    Clock::time_point last_activity{};
    bool stopping = false;
    bool stopped = false;

    // The library's callbacks, all on its thread.
    MHD_Result on_request(MHD_Connection* connection, const char* url, const char* method,
                          std::size_t* upload_size, void** request);
    MHD_Result on_head(MHD_Connection* connection, const char* method, void** request);
    void on_connection(MHD_Connection* connection, MHD_ConnectionNotificationCode code);
    void on_completed(MHD_Connection* connection);

    bool host_allowed(const std::string& host) const;
    bool take_turn(MHD_Connection* connection);
    std::optional<HttpAnswer> refusal(MHD_Connection* connection) const;
    HttpReply handled(const HttpRequest& request) const;
    MHD_Result queue(MHD_Connection* connection, HttpAnswer answer) const;
    bool suspend(MHD_Connection* connection, const HttpWait& wait);
    // With the mutex held.
    void end_wait(Connection& record);

    // The keeper's thread.
    void keep();
    int poll_timeout_ms() const;
    std::vector<MHD_Connection*> settle(const std::unordered_set<int>& woken, bool all_woken,
                                        bool backlog);
    void cut(MHD_Connection* connection, Connection& record,
             std::vector<MHD_Connection*>& to_resume);
    void signal_keeper() const;
};

bool HttpServer::State::host_allowed(const std::string& host) const {
    const std::string port_text = ":" + std::to_string(port);
    for (const std::string_view name : {"127.0.0.1", "localhost"}) {
        if (same_text_ignoring_case(host, std::string(name) + port_text) ||
            (port == 80 && same_text_ignoring_case(host, name))) {
            return true;
        }
    }
    return false;
}

std::optional<HttpAnswer> HttpServer::State::refusal(MHD_Connection* connection) const {
    if (!host_allowed(header_value(connection, "Host"))) {
        return HttpAnswer::text(
            403, "this server answers only at http://127.0.0.1:" + std::to_string(port) + "/");
    }
    const int lines = MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr);
    if (lines < 0 || static_cast<std::size_t>(lines) > limits.header_lines) {
        return HttpAnswer::text(431, "more than " + std::to_string(limits.header_lines) +
                                         " header lines");
    }
    if (sent_by_another_site(connection)) {
        return HttpAnswer::text(403, "requests sent by pages of other sites are not answered");
    }
    return std::nullopt;
}

HttpReply HttpServer::State::handled(const HttpRequest& request) const {
    try {
        return handler(request);
    } catch (const std::exception& error) {
        return HttpAnswer::text(500, error.what());
    }
}

MHD_Result HttpServer::State::queue(MHD_Connection* connection, HttpAnswer answer) const {
    const Response response = body_response(std::move(answer.body));
    if (!response) {
        return MHD_NO;
    }
    if (!answer.type.empty()) {
        MHD_add_response_header(response.get(), "Content-Type", answer.type.c_str());
    }
    MHD_add_response_header(response.get(), "Cache-Control", "no-store");
    // A browser takes each answer as the type it is given, never as a guess.
    MHD_add_response_header(response.get(), "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : answer.headers) {
        MHD_add_response_header(response.get(), name.c_str(), value.c_str());
    }
    return MHD_queue_response(connection, static_cast<unsigned>(answer.status), response.get());
}

MHD_Result HttpServer::State::on_request(MHD_Connection* connection, const char* url,
                                         const char* method, std::size_t* upload_size,
                                         void** request) {
    if (*request == nullptr) {
        return on_head(connection, method, request);
    }
    if (*upload_size != 0) {
        // A body that no GET needs is passed over.
        *upload_size = 0;
        return MHD_YES;
    }
    HttpRequest asked;
    asked.may_wait = take_turn(connection);
    if (std::optional<HttpAnswer> refused = refusal(connection)) {
        return queue(connection, std::move(*refused));
    }
    asked.method = method;
    asked.path = url;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collect_argument,
                              &asked.arguments);
    HttpReply reply = handled(asked);
    if (const auto* wait = std::get_if<HttpWait>(&reply)) {
        if (asked.may_wait && suspend(connection, *wait)) {
            return MHD_YES;
        }
        asked.may_wait = false;
        reply = handled(asked);
    }
    if (auto* answer = std::get_if<HttpAnswer>(&reply)) {
        return queue(connection, std::move(*answer));
    }
    return queue(connection, HttpAnswer::text(503, "the server is stopping"));
}

// The first call for a request, once its head has arrived. Answers come in
// later calls: the library keeps a connection open for the next request only
// when the answer is not queued before it has taken the request in.
MHD_Result HttpServer::State::on_head(MHD_Connection* connection, const char* method,
                                      void** request) {
    {
        std::lock_guard lock(mutex);
        const auto found = connections.find(connection);
        if (found == connections.end()) {
            return MHD_NO;
        }
        *request = &found->second;
        found->second.busy = true;
        ++busy;
        last_activity = Clock::now();
    }
    changed.notify_all();
    const std::string_view verb = method;
    if (verb != "GET" && verb != "HEAD") {
        // Read-only: refused before any body is read, and the connection
        // is closed after the answer.
        HttpAnswer answer = HttpAnswer::text(405, "only GET and HEAD are answered here");
        answer.headers = {{"Allow", "GET, HEAD"}, {"Connection", "close"}};
        return queue(connection, std::move(answer));
    }
    return MHD_YES;
}

// Whether the request may still wait; a request resumed after waiting is
// counted as waiting no more.
bool HttpServer::State::take_turn(MHD_Connection* connection) {
    std::lock_guard lock(mutex);
    Connection& record = connections.at(connection);
    if (record.wait == Connection::Wait::resumed) {
        record.wait = Connection::Wait::none;
        --waiting;
        changed.notify_all();
    }
    return !stopping && (!record.wait_until || Clock::now() < *record.wait_until);
}

bool HttpServer::State::suspend(MHD_Connection* connection, const HttpWait& wait) {
    {
        std::lock_guard lock(mutex);
        Connection& record = connections.at(connection);
        if (stopping) {
            return false;
        }
        if (!record.wait_until) {
            record.wait_until = Clock::now() + wait.longest;
        }
        // A folder that cannot be watched (it is gone) is waited on until the
        // request's time is up.
        record.watch = ::inotify_add_watch(changes.get(), wait.folder.c_str(), kFolderChanges);
        if (record.watch >= 0) {
            ++watch_users[record.watch];
        }
        record.wait = Connection::Wait::suspended;
        ++waiting;
        // Under the lock, so that the keeper cannot resume it first.
        MHD_suspend_connection(connection);
    }
    signal_keeper();
    return true;
}

void HttpServer::State::end_wait(Connection& record) {
    if (record.watch >= 0 && --watch_users[record.watch] == 0) {
        watch_users.erase(record.watch);
        ::inotify_rm_watch(changes.get(), record.watch);
    }
    record.watch = -1;
}

void HttpServer::State::on_completed(MHD_Connection* connection) {
    {
        std::lock_guard lock(mutex);
        const auto found = connections.find(connection);
        if (found == connections.end()) {
            return;
        }
        Connection& record = found->second;
        if (record.busy) {
            record.busy = false;
            --busy;
        }
        if (record.wait != Connection::Wait::none) {
            record.wait = Connection::Wait::none;
            --waiting;
        }
        end_wait(record);
        record.wait_until.reset();
        record.since = last_activity = Clock::now();
    }
    changed.notify_all();
}

void HttpServer::State::on_connection(MHD_Connection* connection,
                                      MHD_ConnectionNotificationCode code) {
    {
        std::lock_guard lock(mutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            Connection& record = connections[connection];
            record.fd = info == nullptr ? -1 : info->connect_fd;
            record.since = Clock::now();
        } else if (const auto found = connections.find(connection); found != connections.end()) {
            // Called before the library closes the socket, which the keeper
            // may shut down only while the connection is listed here.
            Connection& record = found->second;
            busy -= record.busy ? 1 : 0;
            waiting -= record.wait != Connection::Wait::none ? 1 : 0;
            cuts_pending -= record.cut ? 1 : 0;
            end_wait(record);
            connections.erase(found);
        }
    }
    changed.notify_all();
    signal_keeper();
}

void HttpServer::State::signal_keeper() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
}

int HttpServer::State::poll_timeout_ms() const {
    std::optional<Clock::time_point> due;
    const auto earlier = [&](Clock::time_point at) { due = due ? std::min(*due, at) : at; };
    for (const auto& [connection, record] : connections) {
        if (!record.cut) {
            earlier(record.since + limits.request_deadline);
        }
        if (record.wait == Connection::Wait::suspended && record.wait_until) {
            earlier(*record.wait_until);
        }
    }
    if (!due) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

void HttpServer::State::cut(MHD_Connection* connection, Connection& record,
                            std::vector<MHD_Connection*>& to_resume) {
    ::shutdown(record.fd, SHUT_RDWR);
    record.cut = true;
    ++cuts_pending;
    // A suspended connection is not watched by the library: it sees the
    // shutdown once resumed.
    if (record.wait == Connection::Wait::suspended) {
        record.wait = Connection::Wait::resumed;
        end_wait(record);
        to_resume.push_back(connection);
    }
}

// With the mutex held: marks what is due and returns the connections to
// resume, which the caller resumes once the mutex is released.
std::vector<MHD_Connection*> HttpServer::State::settle(const std::unordered_set<int>& woken,
                                                       bool all_woken, bool backlog) {
    const Clock::time_point now = Clock::now();
    std::vector<MHD_Connection*> to_resume;
    for (auto& [connection, record] : connections) {
        if (record.wait == Connection::Wait::suspended &&
            (stopping || all_woken || woken.count(record.watch) > 0 ||
             (record.wait_until && now >= *record.wait_until))) {
            record.wait = Connection::Wait::resumed;
            end_wait(record);
            to_resume.push_back(connection);
        }
        if (!record.cut && now >= record.since + limits.request_deadline) {
            cut(connection, record, to_resume);
        }
    }
    // Others wait to be accepted while every place is taken: the oldest
    // connection that has no request being answered (idle, or still sending
    // its request) gives its place.
    if (backlog && connections.size() >= limits.connections && cuts_pending == 0) {
        auto oldest = connections.end();
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            if (!it->second.busy && !it->second.cut &&
                (oldest == connections.end() || it->second.since < oldest->second.since)) {
                oldest = it;
            }
        }
        if (oldest != connections.end()) {
            cut(oldest->first, oldest->second, to_resume);
        }
    }
    return to_resume;
}

void HttpServer::State::keep() {
    for (;;) {
        std::vector<pollfd> fds = {{wake.get(), POLLIN, 0}, {changes.get(), POLLIN, 0}};
        int timeout = -1;
        {
            std::lock_guard lock(mutex);
            if (connections.size() >= limits.connections && cuts_pending == 0) {
                fds.push_back({listener_fd, POLLIN, 0});
            }
            timeout = poll_timeout_ms();
        }
        ::poll(fds.data(), fds.size(), timeout);
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = ::read(wake.get(), &count, sizeof count);
        std::unordered_set<int> woken;
        bool all_woken = false;
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = ::read(changes.get(), events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                woken.insert(event->wd);
                all_woken = all_woken || (event->mask & IN_Q_OVERFLOW) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        const bool backlog = fds.size() > 2 && (fds[2].revents & POLLIN) != 0;
        std::vector<MHD_Connection*> to_resume;
        bool ending = false;
        {
            std::lock_guard lock(mutex);
            to_resume = settle(woken, all_woken, backlog);
            ending = stopping;
        }
        for (MHD_Connection* connection : to_resume) {
            MHD_resume_connection(connection);
        }
        if (ending) {
            return;
        }
    }
}

HttpServer::HttpServer(HttpHandler handler, int port, HttpLimits limits)
    : state_(std::make_unique<State>()) {
    State& state = *state_;
    if (!state.wake.valid() || !state.changes.valid()) {
        throw Error::system(std::string("cannot prepare the HTTP server: ") + errno_text(errno));
    }
    state.handler = std::move(handler);
    state.limits = limits;
    state.listener = listening_socket(port);
    state.listener_fd = state.listener.get();
    state.port = bound_port(state.listener_fd);
}

HttpServer::~HttpServer() {
    stop();
}

int HttpServer::port() const {
    return state_->port;
}

std::string HttpServer::address() const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/";
}

void HttpServer::start() {
    State& state = *state_;
    if (state.daemon || state.stopped) {
        return;
    }
    const MHD_AccessHandlerCallback on_request = [](void* self, MHD_Connection* connection,
                                                    const char* url, const char* method,
                                                    const char*, const char*,
                                                    std::size_t* upload_size, void** request) {
        return static_cast<State*>(self)->on_request(connection, url, method, upload_size, request);
    };
    const MHD_NotifyConnectionCallback notify_connection =
        [](void* self, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
            static_cast<State*>(self)->on_connection(connection, code);
        };
    const MHD_RequestCompletedCallback notify_completed = [](void* self, MHD_Connection* connection,
                                                             void**, MHD_RequestTerminationCode) {
        static_cast<State*>(self)->on_completed(connection);
    };
    using Unescaper = std::size_t (*)(void*, MHD_Connection*, char*);
    const Unescaper unescaper = &unescape;
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, on_request,
        &state, MHD_OPTION_LISTEN_SOCKET, state.listener_fd, MHD_OPTION_CONNECTION_LIMIT,
        state.limits.connections, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        state.limits.connection_memory, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(state.limits.idle.count()), MHD_OPTION_NOTIFY_CONNECTION,
        notify_connection, &state, MHD_OPTION_NOTIFY_COMPLETED, notify_completed, &state,
        MHD_OPTION_UNESCAPE_CALLBACK, unescaper, nullptr, MHD_OPTION_END);
    if (daemon == nullptr) {
        throw Error::system(address() + ": the HTTP server cannot start");
    }
    // The library closes the socket when it stops.
    state.listener.release();
    state.daemon.reset(daemon);
    state.keeper = std::thread([&state] { state.keep(); });
}

void HttpServer::stop() {
    State& state = *state_;
    {
        std::lock_guard lock(state.mutex);
        if (state.stopped) {
            return;
        }
        state.stopping = true;
    }
    state.signal_keeper();
    if (state.keeper.joinable()) {
        // It resumes every waiting request on its way out.
        state.keeper.join();
    }
    {
        std::unique_lock lock(state.mutex);
        state.changed.wait_for(lock, kLastAnswers, [&state] { return state.busy == 0; });
    }
    state.daemon.reset();
    state.listener.reset();
    {
        std::lock_guard lock(state.mutex);
        state.stopped = true;
    }
    state.changed.notify_all();
}

void HttpServer::wait_for_stop() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return state_->stopped; });
}

void HttpServer::wait_until_quiet(std::chrono::milliseconds quiet,
                                  std::chrono::milliseconds longest) {
    State& state = *state_;
    const Clock::time_point until = Clock::now() + longest;
    std::unique_lock lock(state.mutex);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= until || state.stopped) {
            return;
        }
        if (state.busy > 0) {
            state.changed.wait_until(lock, until);
            continue;
        }
        const Clock::time_point calm = state.last_activity + quiet;
        if (now >= calm) {
            return;
        }
        state.changed.wait_until(lock, std::min(calm, until));
    }
}

} // namespace arena
