// The watch server's pages and files: which path shows what, the live trace
// handed out in whole records, and the list of a folder of games.
#include "watch/server.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "replay/live_trace.hpp"
#include "replay/replay.hpp"
#include "util/error.hpp"
#include "watch/game_files.hpp"
#include "watch/http_server.hpp"
#include "watch/live_feed.hpp"

namespace arena {

namespace {

using Clock = std::chrono::steady_clock;
using SharedText = std::shared_ptr<const std::string>;

// The most of the live trace one answer carries: a page far behind catches up
// in a few answers, drawing only where each leaves it.
constexpr std::uint64_t kFeedPiece = std::uint64_t{4} << 20;
// How long a request for the next records waits for one to be written.
constexpr std::chrono::milliseconds kLongestWait{1000};
// The list of a folder of games is built again at most this often, however
// many pages ask, and every page asking meanwhile gets the same text.
constexpr std::chrono::milliseconds kListFresh{250};
// Room past the logs' cap for the notes the arena adds to them.
constexpr std::uint64_t kNotesRoom = std::uint64_t{1} << 20;

// What the page is told to show, in place of an embedded replay.
const char* const kGamePage = R"({"watch":"live"})";
const char* const kGameInListPage = R"({"watch":"live","list":"../"})";
const char* const kListPage = R"({"games":"games"})";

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

std::optional<std::uint64_t> whole_number(const std::string& text) {
    if (text.empty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        })) {
        return std::nullopt;
    }
    return std::stoull(text);
}

HttpAnswer page(const SharedText& html) {
    HttpAnswer answer;
    answer.type = "text/html; charset=utf-8";
    answer.body = html;
    return answer;
}

SharedText shared(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

} // namespace

std::uint64_t served_file_limit(int log_limit_mib) {
    return (static_cast<std::uint64_t>(std::max(log_limit_mib, 0)) << 20) + kNotesRoom;
}

struct WatchServer::Site {
    WatchOptions options;
    WatchPages pages;
    SharedText game_page = shared(replay_html(kGamePage));
    SharedText game_in_list_page = shared(replay_html(kGameInListPage));
    SharedText list_page = shared(replay_html(kListPage));
    std::atomic<bool> finished{false};

    std::mutex page_mutex;
    std::condition_variable page_opened;
    bool page_seen = false;

    std::mutex lines_mutex;
    GameLines lines;
    SharedText list;
    Clock::time_point list_built;
    bool list_finished = false;

    HttpReply answer(const HttpRequest& request);
    HttpReply answer_in_list(const HttpRequest& request, const RequestPath& path);
    HttpReply serve_file(const RequestPath& path) const;
    HttpReply serve_feed(const std::filesystem::path& game, const HttpRequest& request);
    HttpAnswer serve_games();
    std::string games_json();
    std::vector<std::string> game_names() const;
    bool is_game(const std::string& name) const;
};

HttpReply WatchServer::Site::answer(const HttpRequest& request) {
    const std::optional<RequestPath> path = split_request_path(request.path);
    if (!path) {
        return HttpAnswer::text(403, request.path + ": not a path inside the served folder");
    }
    if (pages) {
        if (std::optional<HttpReply> reply = pages(request, *path)) {
            return std::move(*reply);
        }
    }
    if (options.games) {
        return answer_in_list(request, *path);
    }
    if (path->names.empty()) {
        return page(game_page);
    }
    if (path->names.size() == 1 && path->names[0] == "live" && !path->folder) {
        return serve_feed(options.root, request);
    }
    return serve_file(*path);
}

HttpReply WatchServer::Site::answer_in_list(const HttpRequest& request, const RequestPath& path) {
    const std::vector<std::string>& names = path.names;
    const bool file_name = !path.folder;
    if (names.empty()) {
        return page(list_page);
    }
    if (names.size() == 1 && names[0] == "games" && file_name) {
        return serve_games();
    }
    if (names.size() == 1 && is_game(names[0])) {
        // The page asks for its pieces relative to its own address.
        if (path.folder) {
            return page(game_in_list_page);
        }
        return HttpAnswer::redirect("/" + url_encoded(names[0]) + "/");
    }
    if (names.size() == 2 && names[1] == "live" && file_name && is_game(names[0])) {
        return serve_feed(options.root / names[0], request);
    }
    return serve_file(path);
}

HttpReply WatchServer::Site::serve_file(const RequestPath& path) const {
    if (path.folder) {
        return HttpAnswer::text(404, "folders are not listed");
    }
    OpenResult opened = open_below(options.root, path.names);
    if (!opened.file) {
        if (opened.refusal == OpenRefusal::outside) {
            return HttpAnswer::text(403, "the path leads outside the served folder");
        }
        return HttpAnswer::text(404, "no such file in the served folder");
    }
    // A game's own files are the arena's; deeper down are the bots' folders,
    // where a bot may leave anything.
    const std::size_t own_depth = options.games ? 2 : 1;
    if (path.names.size() > own_depth && opened.file->size > options.file_limit) {
        return HttpAnswer::text(403, "the file is larger than the " +
                                         std::to_string(options.file_limit) +
                                         " bytes served of a bot's files");
    }
    // Only a game's own replay.html is a page: a page a bot left in its
    // folder is shown as text, never run beside the viewer.
    const bool own_page = path.names.back() == "replay.html" && path.names.size() == own_depth;
    HttpAnswer answer;
    answer.type = own_page ? "text/html; charset=utf-8" : media_type(path.names.back());
    const std::uint64_t size = opened.file->size;
    answer.body = FilePart{std::move(opened.file->fd), 0, size};
    return answer;
}

// Answers the whole records of the game's live trace from ?from= on, waiting
// a while for the next one to be written. X-Game-State says "playing" while
// the trace is there, "over" once the game's replay has taken its place, and
// "waiting" while there is neither; X-Next-Offset is where the next request
// starts.
HttpReply WatchServer::Site::serve_feed(const std::filesystem::path& game,
                                        const HttpRequest& request) {
    const std::optional<std::string> given = request.argument("from");
    const std::optional<std::uint64_t> from = given ? whole_number(*given) : 0;
    if (!from) {
        return HttpAnswer::text(400, "from must be a byte offset into the live trace");
    }
    {
        std::lock_guard lock(page_mutex);
        page_seen = true;
    }
    page_opened.notify_all();
    const auto feed = [](const char* state, std::uint64_t next) {
        HttpAnswer answer;
        answer.type = "application/x-ndjson";
        answer.headers = {{"X-Game-State", state}, {"X-Next-Offset", std::to_string(next)}};
        return answer;
    };
    OpenResult trace = open_below(game, {std::string(kLiveTraceName)});
    if (!trace.file) {
        const bool over = open_below(game, {"replay.json"}).file.has_value();
        return feed(over ? "over" : "waiting", *from);
    }
    std::uint64_t end = 0;
    try {
        end = records_end(trace.file->fd.get(), trace.file->size, *from, kFeedPiece);
    } catch (const Error& error) {
        return HttpAnswer::text(400, error.what());
    }
    if (end == *from && request.may_wait) {
        return HttpWait{game, kLongestWait};
    }
    HttpAnswer answer = feed("playing", end);
    answer.body = FilePart{std::move(trace.file->fd), *from, end - *from};
    return answer;
}

HttpAnswer WatchServer::Site::serve_games() {
    HttpAnswer answer;
    answer.type = "application/json";
    std::lock_guard lock(lines_mutex);
    const Clock::time_point now = Clock::now();
    if (!list || now - list_built >= kListFresh || list_finished != finished) {
        list_finished = finished;
        list = shared(games_json());
        list_built = now;
    }
    answer.body = list;
    return answer;
}

std::string WatchServer::Site::games_json() {
    nlohmann::json games = nlohmann::json::array();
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
    const nlohmann::json list = {{"finished", list_finished}, {"games", std::move(games)}};
    // Names are a bot's or a folder's: bytes that are not UTF-8 are replaced.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> WatchServer::Site::game_names() const {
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

bool WatchServer::Site::is_game(const std::string& name) const {
    if (!options.planned.empty()) {
        return std::find(options.planned.begin(), options.planned.end(), name) !=
               options.planned.end();
    }
    return is_game_folder(options.root / name);
}

WatchServer::WatchServer(WatchOptions options) : site_(std::make_unique<Site>()) {
    const int port = options.port;
    site_->options = std::move(options);
    Site& site = *site_;
    http_ = std::make_unique<HttpServer>(
        [&site](const HttpRequest& request) { return site.answer(request); }, port);
}

WatchServer::~WatchServer() {
    http_->stop();
}

void WatchServer::set_pages(WatchPages pages) {
    site_->pages = std::move(pages);
}

int WatchServer::port() const {
    return http_->port();
}

std::string WatchServer::address() const {
    return http_->address();
}

void WatchServer::start() {
    http_->start();
}

void WatchServer::run() {
    http_->start();
    http_->wait_for_stop();
}

void WatchServer::stop() {
    http_->stop();
}

void WatchServer::set_finished() {
    site_->finished = true;
}

void WatchServer::wait_for_page() {
    std::unique_lock lock(site_->page_mutex);
    site_->page_opened.wait(lock, [this] { return site_->page_seen; });
}

void WatchServer::linger(std::chrono::milliseconds quiet, std::chrono::milliseconds longest) {
    http_->wait_until_quiet(quiet, longest);
}

} // namespace arena
