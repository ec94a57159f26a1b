// Games watched through the arena: held until a page opens, and attacked as
// a stranger would, with a flood of header lines, connections that trickle,
// and a request for a huge file a bot left behind.
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "match/layout.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/arena/http_client.hpp"
#include "tests/support/child.hpp"
#include "tests/support/files.hpp"

namespace arena::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits up to a minute for what a test waits on; true when it came.
bool eventually(const std::function<bool()>& condition) {
    for (const Clock::time_point end = Clock::now() + 60s; Clock::now() < end;) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A game played by `arena play --watch --json --out game` with generous time
// limits, the bots and options given, in a folder of its own. The bot named
// "holder" first leaves a large sparse file in its folder (it takes no disk)
// and then holds turn 1 until the test lets it go on, so that the test knows
// the game is being played. The bots run unconfined, writing the game's
// folder itself: a confined bot writes a disk of its own, which the watch
// server sees only once the game is over.
class WatchedGame {
public:
    WatchedGame(const std::string& name, const std::vector<std::string>& arguments)
        : folder_(temporary_folder(name)) {
        const std::filesystem::path holder = folder_ / "holder.sh";
        support::write_file(holder,
                            "truncate -s 1536M big.bin\n"
                            "while read -r line; do\n"
                            "    case \"$line\" in\n"
                            "        ready) echo go ;;\n"
                            "        go) while [ ! -e release ]; do sleep 0.02; done; echo go ;;\n"
                            "    esac\n"
                            "done\n");
        support::ChildOptions how;
        how.argv = {ARENA_TEST_ARENA, "play",   "--watch",    "--json", "--out",       "game",
                    "--loadtime",     "120000", "--turntime", "120000", "--no-sandbox"};
        for (const std::string& word : arguments) {
            how.argv.push_back(word == "holder" ? "sh " + holder.string() : word);
        }
        how.directory = folder_;
        how.output = support::Stream::from_file(folder_ / "result.txt");
        how.errors = support::Stream::from_file(folder_ / "errors.txt");
        arena_.emplace(how);
        const std::regex address("watch at http://127\\.0\\.0\\.1:([0-9]+)/");
        // The match points into the text it was found in, which must outlive it.
        std::string text;
        std::smatch found;
        eventually([&] {
            text = errors();
            return std::regex_search(text, found, address);
        });
        EXPECT_FALSE(found.empty()) << "no watch address: " << text;
        port_ = found.empty() ? 0 : std::stoi(found[1]);
    }

    std::string errors() const { return support::read_file(folder_ / "errors.txt"); }
    int port() const { return port_; }
    pid_t pid() const { return arena_->pid(); }
    std::filesystem::path game() const { return folder_ / "game"; }
    void release() const { support::write_file(work_folder(game(), 0) / "release", ""); }
    // Waits for the end; how long after the game's last turn it came.
    std::pair<support::ExitInfo, Clock::duration> wait_for_exit() {
        std::optional<Clock::time_point> over;
        std::optional<support::ExitInfo> ended;
        eventually([&] {
            if (!over && std::filesystem::exists(game() / "result.json")) {
                over = Clock::now();
            }
            return (ended = arena_->poll()).has_value();
        });
        if (!ended) {
            return {arena_->wait(1ms), 60s};
        }
        return {*ended, Clock::now() - over.value_or(Clock::now())};
    }

private:
    std::filesystem::path folder_;
    std::optional<support::Child> arena_;
    int port_ = 0;
};

TEST(WatchedGame, AHugeFileInABotsFolderAndAFloodOfHeaderLinesLeaveTheArenaSmall) {
    WatchedGame game("watch-memory", {"--turns", "5", "holder", "random"});
    ASSERT_GT(game.port(), 0);
    const std::filesystem::path big = work_folder(game.game(), 0) / "big.bin";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(big); }));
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
    WatchedGame game("watch-trickle", {"--turns", "5", "holder", "random"});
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

TEST(WatchedGame, WaitHoldsTheFirstTurnUntilAPageAsksForTheGame) {
    WatchedGame game("watch-wait", {"--wait", "--turns", "3", "random", "random"});
    ASSERT_GT(game.port(), 0);
    ASSERT_TRUE(eventually([&] {
        return game.errors().find("waits for a page") != std::string::npos;
    })) << game.errors();
    // Held: the first record, the game at turn 0, and nothing after it.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(support::read_file(game.game() / "live.jsonl.tmp").find("\"turn\":1"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(game.game() / "result.json"));
    EXPECT_EQ(get(game.port(), "/live?from=0").status, 200);
    EXPECT_EQ(game.wait_for_exit().first.code, 0);
    EXPECT_NE(support::read_file(game.game() / "result.json").find("\"turns\":3"),
              std::string::npos);
    EXPECT_NE(game.errors().find("a page is watching"), std::string::npos);
}

} // namespace
} // namespace arena::test
