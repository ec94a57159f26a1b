// Leagues recorded in PostgreSQL, on a throwaway cluster of the test's own
// (initdb in a temporary folder, run as the postgres user when the tests run
// as root, listening on a socket in that folder and on 127.0.0.1 at a free
// port, stopped at the end): two runners at once, one of them killed with
// SIGKILL, and every game recorded exactly once; the password never shown.
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <glob.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "league/database.hpp"
#include "league/league.hpp"
#include "map/generator.hpp"
#include "result/result_json.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/child.hpp"
#include "tests/support/files.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

namespace fs = std::filesystem;

const std::string kArena = ARENA_TEST_ARENA;
const std::string kMock = ARENA_TEST_MOCK_BOT;
constexpr const char* kPassword = "s3cret-of-the-test";

std::optional<fs::path> server_binaries() {
    glob_t found{};
    std::optional<fs::path> folder;
    if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
        folder = fs::path(found.gl_pathv[found.gl_pathc - 1]).parent_path();
    }
    ::globfree(&found);
    return folder;
}

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A PostgreSQL cluster of its own, for one test.
class ThrowawayCluster {
public:
    explicit ThrowawayCluster(const fs::path& bin) : bin_(bin), port_(free_port()) {
        char pattern[] = "/tmp/arena-league-pg-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        support::write_file(folder_ / "password", std::string(kPassword) + "\n");
        if (::geteuid() == 0) {
            // The server refuses to run as root.
            const passwd* user = ::getpwnam("postgres");
            if (user == nullptr) {
                return;
            }
            as_user_ = {"runuser", "-u", "postgres", "--"};
            for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
                ::chown(entry.path().c_str(), user->pw_uid, user->pw_gid);
            }
            ::chown(folder_.c_str(), user->pw_uid, user->pw_gid);
        }
        ready_ = run({(bin_ / "initdb").string(), "-D", (folder_ / "data").string(), "-U", "arena",
                      "--pwfile", (folder_ / "password").string(), "--auth", "scram-sha-256",
                      "--no-sync"}) &&
                 run({(bin_ / "pg_ctl").string(), "-D", (folder_ / "data").string(), "-w", "-l",
                      (folder_ / "server.log").string(), "-o",
                      "-k " + folder_.string() + " -h 127.0.0.1 -p " + std::to_string(port_) +
                          " -c fsync=off",
                      "start"});
        started_ = ready_;
    }

    ~ThrowawayCluster() {
        if (started_) {
            run({(bin_ / "pg_ctl").string(), "-D", (folder_ / "data").string(), "-m", "immediate",
                 "stop"});
        }
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    bool ready() const { return ready_; }
    std::string log() const {
        return support::read_file_if_present(folder_ / "server.log").value_or("");
    }
    std::string url(const std::string& database) const {
        return "postgresql://arena:" + std::string(kPassword) +
               "@127.0.0.1:" + std::to_string(port_) + "/" + database;
    }

private:
    bool run(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), as_user_.begin(), as_user_.end());
        if (!as_user_.empty()) {
            argv.front() = "/usr/sbin/runuser";
        }
        const support::RunResult result = support::run(argv, "/", "");
        if (result.exit.code != 0 || result.exit.signalled) {
            std::cerr << argv.front() << " failed: " << result.out << result.err << "\n";
            return false;
        }
        return true;
    }

    fs::path bin_;
    int port_;
    fs::path folder_;
    std::vector<std::string> as_user_;
    bool ready_ = false;
    bool started_ = false;
};

support::RunResult league(const fs::path& folder, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kArena, "league"};
    argv.insert(argv.end(), args.begin(), args.end());
    return support::run(argv, folder, "");
}

support::Child start_runner(const fs::path& folder, const std::string& log) {
    return support::Child(
        {.argv = {kArena, "league", "run", "league", "--jobs", "2", "--lease", "2"},
         .directory = folder,
         .output = support::Stream::from_file(folder / (log + ".out")),
         .errors = support::Stream::from_file(folder / (log + ".err"))});
}

template <typename Condition> bool wait_for(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(ArenaLeaguePostgres, TwoRunnersAndOneKilledRecordEveryGameExactlyOnce) {
    const std::optional<fs::path> bin = server_binaries();
    if (!bin) {
        GTEST_SKIP() << "no PostgreSQL server installed (Debian: postgresql)";
    }
    ThrowawayCluster cluster(*bin);
    ASSERT_TRUE(cluster.ready()) << cluster.log();
    // The league's database, made on the cluster's own first database.
    {
        const std::unique_ptr<Database> admin = open_postgresql(cluster.url("postgres"));
        admin->script("CREATE DATABASE league");
    }
    const fs::path folder = temporary_folder("league-postgres");
    const fs::path map = folder / "a.map";
    write_file_atomically(map, format_map(generate_map({2, 16, 16, 3, 1})));
    const support::RunResult made =
        league(folder, {"new", "league", "--db", cluster.url("league"), "--map", map.string(),
                        "--turns", "25", "--turntime", "5000", "--loadtime", "30000"});
    ASSERT_EQ(made.exit.code, 0) << made.err;
    EXPECT_NE(made.err.find("arena:***@127.0.0.1"), std::string::npos) << made.err;
    EXPECT_EQ(made.err.find(kPassword), std::string::npos) << made.err;
    EXPECT_EQ(support::read_file(folder / "league/league.json").find(kPassword), std::string::npos);

    // Later commands find the password where every PostgreSQL client does.
    ::setenv("PGPASSWORD", kPassword, 1);
    for (const std::string& bot :
         {"a=" + kMock + " --delay 4 walk", "b=" + kMock + " --delay 4 idle",
          "c=" + kMock + " --delay 3 walk"}) {
        ASSERT_EQ(league(folder, {"add", "league", bot}).exit.code, 0);
    }
    League kept = League::open(folder / "league");
    const auto recorded = [&] { return kept.store().info().games; };

    // What both runners said, so that a failure explains itself.
    const auto runners_said = [&] {
        return "first runner:\n" +
               support::read_file_if_present(folder / "first.err").value_or("") +
               "\nsecond runner:\n" +
               support::read_file_if_present(folder / "second.err").value_or("");
    };
    support::Child second = start_runner(folder, "second");
    std::int64_t at_kill = 0;
    {
        support::Child first = start_runner(folder, "first");
        ASSERT_TRUE(wait_for([&] { return recorded() >= 4; })) << runners_said();
        first.kill(SIGKILL);
        const support::ExitInfo killed = first.wait();
        // It was still playing: a runner that ended of itself (a database
        // error, say) would leave the league to the second alone.
        ASSERT_TRUE(killed.signalled && killed.code == SIGKILL) << runners_said();
        at_kill = recorded();
    }
    // The killed runner's games come back once their leases run out.
    const auto killed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for([&] {
        return recorded() >= at_kill + 8 &&
               std::chrono::steady_clock::now() - killed_at > std::chrono::seconds(4);
    })) << "recorded "
        << recorded() << " games, " << at_kill << " when the first runner was killed\n"
        << runners_said();
    second.kill(SIGINT);
    const support::ExitInfo ended = second.wait();
    EXPECT_EQ(ended.code, 0) << runners_said();

    Database& db = kept.store().database();
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM games WHERE state = 'playing'").at(0).integer(0), 0)
        << "the killed runner's games were taken over";
    const std::int64_t games = recorded();
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM seats").at(0).integer(0), 2 * games);
    std::set<std::int64_t> numbers;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "league/games")) {
        if (entry.path().filename() == "result.json") {
            const GameResult result =
                parse_result_json(support::read_file(entry.path()), entry.path());
            EXPECT_TRUE(numbers.insert(result.tournament->number).second)
                << "game " << result.tournament->number << " twice";
        }
    }
    std::set<std::int64_t> in_database;
    for (const DbRow& row : db.query("SELECT id FROM games WHERE state = 'done'")) {
        in_database.insert(row.integer(0));
    }
    EXPECT_EQ(in_database, numbers) << "every finished game recorded, once";
    for (const char* log : {"first.err", "second.err"}) {
        EXPECT_EQ(support::read_file(folder / log).find(kPassword), std::string::npos) << log;
    }
    ::unsetenv("PGPASSWORD");
}

} // namespace
} // namespace arena::test
