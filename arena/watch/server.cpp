#include "watch/server.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "replay/live_trace.hpp"
#include "replay/replay.hpp"
#include "util/clock.hpp"
#include "util/error.hpp"
#include "watch/game_files.hpp"
#include "watch/live_feed.hpp"

namespace arena {

namespace {

using Clock = std::chrono::steady_clock;

// The most of the live trace one answer carries: a page far behind catches up
// in a few answers, drawing only where each leaves it.
constexpr std::size_t kFeedPiece = std::size_t{4} << 20;
// How long a request for the next records waits for one to be written.
constexpr std::chrono::milliseconds kLongestWait{1000};
constexpr std::chrono::milliseconds kWaitStep{20};

// What the page is told to show, in place of an embedded replay.
const char* const kGamePage = R"({"watch":"live"})";
const char* const kGameInListPage = R"({"watch":"live","list":"../"})";
const char* const kListPage = R"({"games":"games"})";

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A folder name as it goes into an address.
std::string url_encoded(std::string_view name) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

void answer_text(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

std::optional<std::uint64_t> whole_number(const std::string& text) {
    if (text.empty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        })) {
        return std::nullopt;
    }
    return std::stoull(text);
}

} // namespace

struct WatchServer::State {
    WatchOptions options;
    httplib::Server http;
    int port = 0;
    std::string game_page;
    std::string list_page;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::atomic<bool> finished{false};
    // Requests for records waiting right now, and when a request last came
    // or ended.
    std::atomic<int> waiting{0};
    std::atomic<MonoTime> last_request{};

    std::mutex lines_mutex;
    GameLines lines;

    bool host_allowed(const std::string& host) const;
    void route(const httplib::Request& request, httplib::Response& response);
    void serve_file(const RequestPath& path, httplib::Response& response);
    void serve_feed(const std::filesystem::path& game, const httplib::Request& request,
                    httplib::Response& response);
    void serve_games(httplib::Response& response);
    std::vector<std::string> game_names() const;
    bool is_game(const std::string& name) const;
    // Waits one step for new records; true when the server is stopping.
    bool wait_step();
};

bool WatchServer::State::host_allowed(const std::string& host) const {
    const std::string port_text = ":" + std::to_string(port);
    for (const std::string_view name : {"127.0.0.1", "localhost"}) {
        if (same_text_ignoring_case(host, std::string(name) + port_text) ||
            (port == 80 && same_text_ignoring_case(host, name))) {
            return true;
        }
    }
    return false;
}

void WatchServer::State::route(const httplib::Request& request, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    // A browser takes each answer as the type it is given, never as a guess.
    response.set_header("X-Content-Type-Options", "nosniff");
    const std::optional<RequestPath> path = split_request_path(request.path);
    if (!path) {
        answer_text(response, 403, request.path + ": not a path inside the served folder");
        return;
    }
    const std::vector<std::string>& names = path->names;
    const bool file_name = !path->folder;
    if (!options.games) {
        if (names.empty()) {
            response.set_content(game_page, "text/html; charset=utf-8");
        } else if (names.size() == 1 && names[0] == "live" && file_name) {
            serve_feed(options.root, request, response);
        } else {
            serve_file(*path, response);
        }
        return;
    }
    if (names.empty()) {
        response.set_content(list_page, "text/html; charset=utf-8");
    } else if (names.size() == 1 && names[0] == "games" && file_name) {
        serve_games(response);
    } else if (names.size() == 1 && is_game(names[0])) {
        // The page asks for its pieces relative to its own address.
        if (path->folder) {
            response.set_content(replay_html(kGameInListPage), "text/html; charset=utf-8");
        } else {
            response.set_redirect("/" + url_encoded(names[0]) + "/", 301);
        }
    } else if (names.size() == 2 && names[1] == "live" && file_name && is_game(names[0])) {
        serve_feed(options.root / names[0], request, response);
    } else {
        serve_file(*path, response);
    }
}

void WatchServer::State::serve_file(const RequestPath& path, httplib::Response& response) {
    if (path.folder) {
        answer_text(response, 404, "folders are not listed");
        return;
    }
    OpenResult opened = open_below(options.root, path.names);
    if (!opened.file) {
        if (opened.refusal == OpenRefusal::outside) {
            answer_text(response, 403, "the path leads outside the served folder");
        } else {
            answer_text(response, 404, "no such file in the served folder");
        }
        return;
    }
    // Only a game's own replay.html is a page: a page a bot left in its
    // folder is shown as text, never run beside the viewer.
    const bool own_page =
        path.names.back() == "replay.html" && path.names.size() == (options.games ? 2u : 1u);
    response.set_content(read_opened(*opened.file),
                         own_page ? "text/html; charset=utf-8" : media_type(path.names.back()));
}

bool WatchServer::State::wait_step() {
    std::unique_lock lock(mutex);
    return wake.wait_for(lock, kWaitStep, [this] { return stopping; });
}

// Answers the whole records of the game's live trace from ?from= on, waiting
// a while for the next one to be written. X-Game-State says "playing" while
// the trace is there, "over" once the game's replay has taken its place, and
// "waiting" while there is neither; X-Next-Offset is where the next request
// starts.
void WatchServer::State::serve_feed(const std::filesystem::path& game,
                                    const httplib::Request& request, httplib::Response& response) {
    const std::optional<std::uint64_t> from =
        request.has_param("from") ? whole_number(request.get_param_value("from")) : 0;
    if (!from) {
        answer_text(response, 400, "from must be a byte offset into the live trace");
        return;
    }
    struct Counted {
        std::atomic<int>& count;
        explicit Counted(std::atomic<int>& c) : count(c) { ++count; }
        ~Counted() { --count; }
    } counted(waiting);
    const auto answer = [&](const char* state, Records records) {
        response.set_header("X-Game-State", state);
        response.set_header("X-Next-Offset", std::to_string(records.next));
        response.set_content(std::move(records.text), "application/x-ndjson");
    };
    const auto until = Clock::now() + kLongestWait;
    for (;;) {
        OpenResult trace = open_below(game, {std::string(kLiveTraceName)});
        if (!trace.file) {
            const bool over = open_below(game, {"replay.json"}).file.has_value();
            answer(over ? "over" : "waiting", {{}, *from});
            return;
        }
        Records records;
        try {
            records = read_records(trace.file->fd.get(), trace.file->size, *from, kFeedPiece);
        } catch (const Error& error) {
            answer_text(response, 400, error.what());
            return;
        }
        if (!records.text.empty() || Clock::now() >= until || wait_step()) {
            answer("playing", std::move(records));
            return;
        }
    }
}

void WatchServer::State::serve_games(httplib::Response& response) {
    nlohmann::json games = nlohmann::json::array();
    {
        std::lock_guard lock(lines_mutex);
        for (const std::string& name : game_names()) {
            const GameLine line = lines.line(options.root / name, name);
            nlohmann::json players = nlohmann::json::array();
            for (const GameLine::Player& player : line.players) {
                players.push_back({{"name", player.name},
                                   {"score", player.score},
                                   {"rank", player.rank},
                                   {"status", player.status}});
            }
            games.push_back({{"folder", line.folder},
                             {"state", line.state},
                             {"turn", line.turn},
                             {"turns", line.turn_limit},
                             {"end_reason", line.end_reason},
                             {"players", std::move(players)}});
        }
    }
    const nlohmann::json list = {{"finished", finished.load()}, {"games", std::move(games)}};
    // Names are a bot's or a folder's: bytes that are not UTF-8 are replaced.
    response.set_content(list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
}

std::vector<std::string> WatchServer::State::game_names() const {
    if (!options.planned.empty()) {
        return options.planned;
    }
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(options.root, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_directory(error) && is_game_folder(it->path())) {
            names.push_back(it->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool WatchServer::State::is_game(const std::string& name) const {
    if (!options.planned.empty()) {
        return std::find(options.planned.begin(), options.planned.end(), name) !=
               options.planned.end();
    }
    return is_game_folder(options.root / name);
}

WatchServer::WatchServer(WatchOptions options) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.options = std::move(options);
    state.game_page = replay_html(kGamePage);
    state.list_page = replay_html(kListPage);
    // One server per port: the library's default would let a second server
    // share the port with this one.
    state.http.set_socket_options([](int socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    state.http.set_keep_alive_timeout(2);
    state.http.set_pre_routing_handler([&state](const httplib::Request& request,
                                                httplib::Response& response) {
        state.last_request = now_us();
        if (!state.host_allowed(request.get_header_value("Host"))) {
            answer_text(
                response, 403,
                "this server answers only at http://127.0.0.1:" + std::to_string(state.port) + "/");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Read-only: refused before any body is read.
        if (request.method != "GET" && request.method != "HEAD") {
            response.set_header("Allow", "GET, HEAD");
            response.set_header("Connection", "close");
            answer_text(response, 405, "only GET and HEAD are answered here");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    state.http.Get(".*", [&state](const httplib::Request& request, httplib::Response& response) {
        state.route(request, response);
    });
    state.http.set_logger([&state](const httplib::Request&, const httplib::Response&) {
        state.last_request = now_us();
    });
    const std::string host = "127.0.0.1";
    if (state.options.port == 0) {
        state.port = state.http.bind_to_any_port(host);
    } else if (state.http.bind_to_port(host, state.options.port)) {
        state.port = state.options.port;
    } else {
        state.port = -1;
    }
    if (state.port <= 0) {
        throw Error::system(host + ":" + std::to_string(state.options.port) +
                            ": cannot listen there (is the port in use?)");
    }
}

WatchServer::~WatchServer() {
    stop();
}

int WatchServer::port() const {
    return state_->port;
}

std::string WatchServer::address() const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/";
}

void WatchServer::start() {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    state_->thread = std::thread([this, ended] {
        state_->http.listen_after_bind();
        *ended = true;
    });
    // A stop before the server has begun to listen would not reach it.
    while (!state_->http.is_running() && !*ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void WatchServer::run() {
    state_->http.listen_after_bind();
}

void WatchServer::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    state_->http.stop();
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

void WatchServer::set_finished() {
    state_->finished = true;
}

void WatchServer::linger(std::chrono::milliseconds quiet, std::chrono::milliseconds longest) {
    const MonoTime until = now_us() + longest;
    while (now_us() < until &&
           (state_->waiting > 0 || now_us() - state_->last_request.load() < quiet)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace arena
