// The watch server: which paths and hosts it answers, how it hands out a live
// trace, and the live trace a watched game leaves while it is played.
#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <map>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "match/game.hpp"
#include "replay/live_trace.hpp"
#include "result/result_json.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/arena/http_client.hpp"
#include "tests/support/files.hpp"
#include "watch/game_files.hpp"
#include "watch/server.hpp"

namespace arena::test {
namespace {

// Each server test builds a folder in a state a game could leave, starts a WatchServer on it
// inside the test process and checks the answers to real HTTP requests. The port is read from the
// server after start(), so requests go wherever it listens. The folder's files are the state that
// test and server share: changing them between requests moves a game from playing to waiting to
// over. The last test leaves HTTP out: it plays whole games and holds the live trace against the
// finished replay, record by record.
Reply get(const WatchServer& server, const std::string& target) {
    return test::get(server.port(), target);
}

TEST(WatchServer, SplitsRequestPathsAndRefusesAnyThatCouldLeaveTheFolder) {
    // An expected nullopt means the path is refused; otherwise the names come without slashes, and
    // the flag tells whether the path ended in one. The length 4 given for the last path keeps its
    // NUL byte: made from the bare literal, the string would end at "/a" and test an ordinary
    // name.
    const std::vector<std::pair<std::string, std::optional<RequestPath>>> cases = {
        {"/", RequestPath{{}, true}},
        {"/replay.json", RequestPath{{"replay.json"}, false}},
        {"/bot-0/stderr.txt", RequestPath{{"bot-0", "stderr.txt"}, false}},
        {"/game-001/", RequestPath{{"game-001"}, true}},
        {"/..", std::nullopt},
        {"/bot-0/../../etc/passwd", std::nullopt},
        {"//etc/passwd", std::nullopt},
        {"/bot-0//x", std::nullopt},
        {"/./replay.json", std::nullopt},
        {"replay.json", std::nullopt},
        {"", std::nullopt},
        {std::string("/a\0b", 4), std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        const std::optional<RequestPath> split = split_request_path(path);
        // ASSERT rather than EXPECT: if a path were split that should be refused, going on would
        // dereference the empty expected value below.
        ASSERT_EQ(split.has_value(), expected.has_value()) << path;
        if (split) {
            EXPECT_EQ(split->names, expected->names) << path;
            EXPECT_EQ(split->folder, expected->folder) << path;
        }
    }
}

// A game folder with what a bot could leave in its own folder to reach
// further: links out and in, and a FIFO.
std::filesystem::path tricky_game_folder() {
    // The secret lies in base, beside the served folder and not in it, so both "out" and "up" lead
    // outside while "in" stays inside. Nothing ever opens the FIFO for writing, so a server that
    // opened it in the plain blocking way would hang instead of answering.
    const std::filesystem::path base = temporary_folder("served");
    const std::filesystem::path game = base / "game";
    std::filesystem::create_directories(game / "bot-0");
    support::write_file(base / "secret.txt", "not for the page");
    support::write_file(game / "replay.json", "{\"version\":2}");
    support::write_file(game / "bot-0" / "stderr.txt", "a line\n");
    support::write_file(game / "replay.html", "<p>the game</p>");
    support::write_file(game / "bot-0" / "replay.html", "<script>a bot's</script>");
    std::filesystem::create_symlink(base / "secret.txt", game / "bot-0" / "out");
    std::filesystem::create_symlink(base, game / "bot-0" / "up");
    // A relative link target is resolved from the folder that holds the link, so from bot-0 this
    // reaches game/replay.json.
    std::filesystem::create_symlink("../replay.json", game / "bot-0" / "in");
    ::mkfifo((game / "bot-0" / "fifo").c_str(), 0600);
    return game;
}

TEST(WatchServer, ServesOnlyTheGamesOwnFilesAndRefusesPathsOutOfIt) {
    const std::filesystem::path game = tricky_game_folder();
    // Past the cap on a bot's files, but one of the game's own is served.
    const std::string large(100, 'x');
    support::write_file(game / "bot-0" / "large.txt", large);
    support::write_file(game / "large.txt", large);
    // The last value, 64, is below the 100 bytes of both large files, so the same content is
    // refused under bot-0 and served from the game's own folder.
    WatchServer server({game, false, {}, 0, 64});
    server.start();
    struct Case {
        std::string target;
        int status;
        std::string body;
        std::string type;
    };
    const std::string json = "application/json";
    const std::string text = "text/plain; charset=utf-8";
    // The percent-encoded targets show that paths must be judged after decoding:
    // "/%2e%2e/secret.txt" turns into "/../secret.txt", and "/%2Fetc%2Fpasswd" into
    // "//etc/passwd". The content type follows the name asked for, not the file a link leads to:
    // "/bot-0/in" returns the bytes of replay.json, but as application/octet-stream. Ways out of
    // the folder and oversized bot files give 403; a FIFO, a folder without a page and a missing
    // name give 404.
    const std::vector<Case> cases = {
        {"/replay.json", 200, "{\"version\":2}", json},
        {"/bot-0/stderr.txt", 200, "a line\n", text},
        {"/bot-0/in", 200, "{\"version\":2}", "application/octet-stream"},
        {"/replay.html", 200, "<p>the game</p>", "text/html; charset=utf-8"},
        // A page a bot wrote is shown, not run beside the viewer.
        {"/bot-0/replay.html", 200, "<script>a bot's</script>", text},
        {"/../secret.txt", 403, "", ""},
        {"/bot-0/../../secret.txt", 403, "", ""},
        {"/%2e%2e/secret.txt", 403, "", ""},
        {"//etc/passwd", 403, "", ""},
        {"/%2Fetc%2Fpasswd", 403, "", ""},
        {"/bot-0/out", 403, "", ""},
        {"/bot-0/up/secret.txt", 403, "", ""},
        {"/bot-0/fifo", 404, "", ""},
        {"/bot-0/large.txt", 403, "", ""},
        {"/large.txt", 200, large, text},
        {"/bot-0/", 404, "", ""},
        {"/no-such-file", 404, "", ""},
    };
    for (const Case& c : cases) {
        const Reply reply = get(server, c.target);
        EXPECT_EQ(reply.status, c.status) << c.target << ": " << reply.body;
        if (c.status == 200) {
            EXPECT_EQ(reply.body, c.body) << c.target;
            EXPECT_EQ(reply.headers.at("Content-Type"), c.type) << c.target;
            EXPECT_EQ(reply.headers.at("X-Content-Type-Options"), "nosniff") << c.target;
        } else {
            // The status alone would not show a refusal whose body still carried the secret file's
            // text.
            EXPECT_EQ(reply.body.find("not for the page"), std::string::npos) << c.target;
        }
    }
    // Read-only: nothing but GET and HEAD is answered, and nothing changes.
    for (const char* method : {"PUT", "POST", "DELETE"}) {
        EXPECT_EQ(
            ask(server.port(), method, "/replay.json", "127.0.0.1:" + std::to_string(server.port()))
                .status,
            405)
            << method;
    }
    EXPECT_EQ(support::read_file(game / "replay.json"), "{\"version\":2}");
    // The page itself is the viewer, told to follow the game.
    const Reply page = get(server, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("{\"watch\":\"live\"}"), std::string::npos);
}

TEST(WatchServer, AnswersOnlyOnTheLoopbackAddressAndToItsOwnHostNames) {
    WatchServer server({tricky_game_folder(), false, {}, 0});
    server.start();
    const std::string port = std::to_string(server.port());
    const std::vector<std::pair<std::optional<std::string>, int>> hosts = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LocalHost:" + port, 200},
        {"attacker.example:" + port, 403},
        {"127.0.0.1.attacker.example:" + port, 403},
        {"127.0.0.1", 403},
        {"127.0.0.1:1" + port, 403},
        {std::nullopt, 403},
    };
    for (const auto& [host, status] : hosts) {
        EXPECT_EQ(ask(server.port(), "GET", "/replay.json", host).status, status)
            << host.value_or("(no Host header)");
    }
    // What a browser says of the page that sent a request: a page of another
    // site may not use this server, though a link on one may open its page.
    std::string many_lines;
    // The 150 lines come to only 1840 bytes, yet the request is expected to be refused with 431.
    for (int line = 0; line < 150; ++line) {
        many_lines += "X-Line: " + std::to_string(line) + "\r\n";
    }
    // The Host is right in all these requests, so the added lines alone decide the status.
    // Navigation by itself is not enough from another site: with the destination iframe it is
    // refused, and only a whole document is let through.
    const std::vector<std::pair<std::string, int>> senders = {
        {"Sec-Fetch-Site: same-origin\r\n", 200},
        {"Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n", 200},
        {"Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n", 403},
        {"Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n", 403},
        {"Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: iframe\r\n",
         403},
        {"Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n",
         200},
        {many_lines, 431},
    };
    for (const auto& [lines, status] : senders) {
        EXPECT_EQ(ask(server.port(), "GET", "/replay.json", "127.0.0.1:" + port, lines).status,
                  status)
            << lines.substr(0, 80);
    }
    // Bound to 127.0.0.1 alone: not the rest of the loopback network, nor
    // any address of this machine's network interfaces.
    std::vector<std::string> elsewhere = {"127.0.0.2"};
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) == 0) {
        for (ifaddrs* it = interfaces; it != nullptr; it = it->ifa_next) {
            // An interface without an address has a null ifa_addr, which has to be ruled out
            // before the family is read.
            if (it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_INET) {
                char text[INET_ADDRSTRLEN];
                const auto* address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
                ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
                // The list of interfaces normally includes the loopback one, where the server is
                // meant to answer, so that address is left out.
                if (std::string(text) != "127.0.0.1") {
                    elsewhere.push_back(text);
                }
            }
        }
        ::freeifaddrs(interfaces);
    }
    for (const std::string& address : elsewhere) {
        const int socket = connect_to(address, server.port());
        EXPECT_LT(socket, 0) << "the server answers on " << address;
        if (socket >= 0) {
            ::close(socket);
        }
    }
}

TEST(WatchServer, HandsOutTheLiveTraceInWholeRecordsAndTellsWhenTheGameIsOver) {
    const std::filesystem::path game = temporary_folder("feed");
    // The offsets used below follow from the two whole records: 12 and 11 bytes with their
    // newlines, so the next offset is 23, where the unfinished record begins.
    const std::filesystem::path trace = game / std::string(kLiveTraceName);
    const std::string first = "{\"turns\":0}\n";
    const std::string second = "{\"turn\":1}\n";
    // The last record is still being written.
    support::write_file(trace, first + second + "{\"tu");
    WatchServer server({game, false, {}, 0});
    server.start();

    Reply reply = get(server, "/live?from=0");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, first + second);
    EXPECT_EQ(reply.headers["X-Game-State"], "playing");
    const std::string next = reply.headers["X-Next-Offset"];
    EXPECT_EQ(next, std::to_string(first.size() + second.size()));

    // An offset has to be a number at which a record starts: 3 falls inside the first record, 999
    // lies past the end, and the other two are no offsets at all.
    for (const char* bad : {"3", "999", "-1", "x"}) {
        EXPECT_EQ(get(server, std::string("/live?from=") + bad).status, 400) << bad;
    }

    // A request at the end waits for the record being written.
    auto waiting =
        std::async(std::launch::async, [&] { return get(server, "/live?from=" + next); });
    // The pause lets the request arrive before the record is complete. On a slow machine it may
    // arrive later, but the expected body is the same, so the test does not fail by chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        // Appending completes the record: {"tu and rn":2} join to {"turn":2}. The inner block
        // closes the stream, which flushes the bytes before the test waits for the reply.
        std::ofstream out(trace, std::ios::app);
        out << "rn\":2}\n";
    }
    reply = waiting.get();
    EXPECT_EQ(reply.body, "{\"turn\":2}\n");

    // With neither trace nor replay the game counts as waiting; once replay.json exists it is
    // over. An offset from the removed trace then gets an empty body rather than an error, so a
    // page that was following can learn of the end.
    std::filesystem::remove(trace);
    reply = get(server, "/live?from=0");
    EXPECT_EQ(reply.headers["X-Game-State"], "waiting");
    support::write_file(game / "replay.json", "{}");
    reply = get(server, "/live?from=" + next);
    EXPECT_EQ(reply.headers["X-Game-State"], "over");
    EXPECT_EQ(reply.body, "");
}

TEST(WatchServer, ListsAFolderOfGamesWithTheirStateAndScores) {
    const std::filesystem::path games = temporary_folder("games");
    std::filesystem::create_directories(games / "game-001");
    GameResult over_result;
    over_result.map_file = "maps/p2.map";
    over_result.turns = 30;
    over_result.end_reason = "turn limit reached";
    over_result.folder = games / "game-001";
    over_result.players.resize(2);
    over_result.players[0].name = "a";
    over_result.players[0].score = 3;
    over_result.players[0].rank = 1;
    over_result.players[1].name = "b";
    over_result.players[1].status = BotStatus::crashed;
    over_result.players[1].left_turn = 12;
    over_result.players[1].reason = "exit status 1";
    over_result.players[1].score = 1;
    over_result.players[1].rank = 2;
    support::write_file(games / "game-001" / "result.json", result_json(over_result));
    std::filesystem::create_directories(games / "game-002");
    support::write_file(
        games / "game-002" / std::string(kLiveTraceName),
        R"({"settings":{"turns":40},"players":[{"name":"a","score":1,"rank":1,"status":"ok"},)"
        R"({"name":"b","score":1,"rank":1,"status":"ok"}]})"
        "\n"
        R"({"turn":1,"players":[{"score":2,"rank":1,"status":"ok"},{"score":1,"rank":2,"status":"ok"}]})"
        "\n");
    // Files of a folder given to watch may come from anywhere: a number out
    // of range in a result or a trace record leaves the line as it was.
    std::filesystem::create_directories(games / "game-004");
    std::string damaged = result_json(over_result);
    // The text "score":3 is 9 characters long, and only the first player has that score. If it
    // were not found, replace would throw, so the test cannot go on with an undamaged file. 1e300
    // is valid JSON but fits no integer type.
    damaged.replace(damaged.find("\"score\":3"), 9, "\"score\":1e300");
    support::write_file(games / "game-004" / "result.json", damaged);
    std::filesystem::create_directories(games / "game-005");
    support::write_file(
        games / "game-005" / std::string(kLiveTraceName),
        R"({"settings":{"turns":1e300},"players":[{"name":"a"},{"name":"b"}]})"
        "\n"
        R"({"turn":1,"players":[{"score":-1e300,"rank":1,"status":"ok"},{"score":1,"rank":2,"status":"ok"}]})"
        "\n");
    // No folder was made for game-003, yet it must be listed as waiting: the list follows the
    // names given here, not what is on disk.
    WatchServer server(
        {games, true, {"game-001", "game-002", "game-003", "game-004", "game-005"}, 0});
    server.start();
    const nlohmann::json list = nlohmann::json::parse(get(server, "/games").body);
    // Indexing a const JSON array past its end is undefined, so the test stops here unless all
    // five entries are there.
    ASSERT_EQ(list["games"].size(), 5u);
    EXPECT_EQ(list["games"][3]["state"], "waiting");
    EXPECT_EQ(list["games"][4]["state"], "waiting");
    const nlohmann::json& over = list["games"][0];
    EXPECT_EQ(over["state"], "over");
    EXPECT_EQ(over["players"][1]["status"], "crashed");
    const nlohmann::json& playing = list["games"][1];
    EXPECT_EQ(playing["state"], "playing");
    // Turn and score come from the latest record, the limit of 40 and the names from the first:
    // player a started with score 1 and is shown with 2.
    EXPECT_EQ(playing["turn"], 1);
    EXPECT_EQ(playing["turns"], 40);
    EXPECT_EQ(playing["players"][0]["name"], "a");
    EXPECT_EQ(playing["players"][0]["score"], 2);
    EXPECT_EQ(list["games"][2]["state"], "waiting");
    EXPECT_FALSE(list["finished"]);
    // A game's page is below the list, and its trace below the page.
    EXPECT_EQ(get(server, "/game-002").status, 301);
    // The page of a game in a list is also told where the list is, one level up. That relative
    // address works only below "/game-002/", which is why the form without the slash is
    // redirected.
    EXPECT_NE(get(server, "/game-002/").body.find(R"({"watch":"live","list":"../"})"),
              std::string::npos);
    EXPECT_EQ(get(server, "/game-002/live?from=0").headers["X-Game-State"], "playing");
    EXPECT_EQ(get(server, "/game-009/").status, 404);
    // The finished flag was false although one game was over; it turns true only by this call,
    // made while the server is running.
    server.set_finished();
    EXPECT_TRUE(nlohmann::json::parse(get(server, "/games").body)["finished"]);
}

// The move letters of a turn as the replay tells them: one for each ant alive
// when the turn began, in the order of the replay's ants.
std::string moves_in_turn(const nlohmann::json& replay, int turn) {
    std::string letters;
    for (const nlohmann::json& ant : replay["ants"]) {
        const int born = ant[3];
        // An ant makes its first move in the turn after its birth, and one that dies in this turn
        // still moved in it. Born in turn 4, it has its letter for turn 6 at index 6 - 4 - 1 = 1.
        if (born < turn && (ant[5].is_null() || ant[5].get<int>() >= turn)) {
            letters += ant[4].get<std::string>()[static_cast<std::size_t>(turn - born - 1)];
        }
    }
    return letters;
}

TEST(LiveTrace, AWatchedGameWritesARecordPerTurnAndRemovesTheTraceOnceTheReplayIsThere) {
    // On a map of two rows a move north and a move south reach the same cell.
    const std::vector<std::pair<std::string, MapData>> maps = {
        {"40x40", load_map(std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p4-40x40.map")},
        {"2 rows", map_of({"0.a.....", "...b...1"}, 2)},
    };
    // With two rows that wrap around, going south from row 0 leads to row 1, and so does going
    // north. Positions before and after a turn cannot tell the two apart, so this map shows
    // whether the trace records the move itself.
    for (const auto& [name, map] : maps) {
        GameOptions options;
        options.map = map;
        options.settings.turns = 30;
        options.settings.no_timeout = true;
        options.settings.food_rate = 2;
        options.folder = temporary_folder("live-" + std::to_string(map.rows));
        options.live_trace = true;
        for (int p = 0; p < map.players; ++p) {
            options.bots.push_back(mock_bot("walk"));
        }
        const std::filesystem::path trace = options.folder / std::string(kLiveTraceName);
        std::string seen;
        const GameResult result =
            run_game(options, [&](const World&, const std::vector<PlayerResult>&) {
                // The trace is gone by the time run_game returns, so each call copies the whole
                // file and the last copy is kept. The record count below holds only if the final
                // call comes after the last turn's record was written.
                seen = support::read_file(trace);
            });
        EXPECT_FALSE(std::filesystem::exists(trace)) << name;
        const nlohmann::json replay =
            nlohmann::json::parse(support::read_file(options.folder / "replay.json"));
        std::vector<nlohmann::json> records;
        // Only text that ends in a newline becomes a record; a partial last line would be dropped
        // and show up as a wrong count.
        for (std::size_t start = 0, end; (end = seen.find('\n', start)) != std::string::npos;
             start = end + 1) {
            records.push_back(nlohmann::json::parse(seen.substr(start, end - start)));
        }
        // One record for the start plus one per turn: a game of 30 turns gives 31. The loop below
        // indexes up to result.turns, so a shorter list has to stop the test here.
        ASSERT_EQ(records.size(), static_cast<std::size_t>(result.turns) + 1) << name;
        EXPECT_EQ(records[0]["turns"], 0);
        EXPECT_EQ(records[0]["map"], replay["map"]);
        EXPECT_EQ(records[0]["scores"][0], replay["scores"][0]);
        for (int turn = 1; turn <= result.turns; ++turn) {
            const nlohmann::json& record = records[static_cast<std::size_t>(turn)];
            EXPECT_EQ(record["turn"], turn);
            EXPECT_EQ(record["scores"], replay["scores"][static_cast<std::size_t>(turn)]);
            EXPECT_EQ(record["moves"], moves_in_turn(replay, turn)) << name << ", turn " << turn;
        }
    }
}

} // namespace
} // namespace arena::test
