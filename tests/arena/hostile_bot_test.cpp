// Bots that try to bend a game's outcome or the arena's records: whatever a
// bot does in its working folder, its game ends with its result and replay,
// what it did is recorded on it, and readers of finished games count only
// the arena's own files. Each case plays against well-behaved bots.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "match/game.hpp"
#include "match/layout.hpp"
#include "process/bot_user.hpp"
#include "process/sandbox_probe.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/files.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

// Already in single quotes, so the commands below append their arguments to it directly.
const std::string kArena = std::string("'") + ARENA_TEST_ARENA + "'";
const std::string kMap = std::string(ARENA_TEST_SOURCE_DIR) + "/maps/p2-24x24.map";

// Quotes the bot's path and its arguments together, so that the shell hands them to the arena as a
// single argument: one bot, not several.
std::string mock(const std::string& arguments) {
    return shell_quote(std::string(ARENA_TEST_MOCK_BOT) + " " + arguments);
}

// Options of a short game on a shipped two-player map, on which raider
// razes an idle bot's hill.
std::string short_games() {
    // The spaces at both ends let callers join this between other arguments without adding their
    // own.
    return " --map " + kMap + " --turns 150 --loadtime 30000 --turntime 5000 ";
}

int count_lines(const std::string& text) {
    // Counts line ends, so a last line without one is not counted: "a\nb" gives 1.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ArenaHostileBots, FoldersNamedLikeTheArenasFilesLeaveTheGameWhole) {
    // The bot in seat 0 makes folders under names the arena uses for its own files. If the arena
    // wrote its files where the bot can create entries, opening them would fail on those folders.
    std::string names;
    for (const char* name : {"stderr.txt", "transcript.txt", "game.log", "result.json",
                             "replay.json", "replay.html", "live.jsonl.tmp"}) {
        // Joins the names with commas and puts none before the first, as --make takes them in one
        // argument.
        names += (names.empty() ? "" : ",") + std::string(name);
    }
    GameOptions options;
    options.map = strip_map(2);
    options.map_file = "strip";
    options.settings = patient_settings(3);
    options.folder = temporary_folder("names");
    options.live_trace = true;
    options.bots = {mock_bot("--make " + names + " idle"), mock_bot("walk")};
    const GameResult result = run_game(options);

    // Neither bot may be blamed: making folders in its own working folder is no offence that ends
    // a bot's game.
    for (const BotStatus status : {result.players[0].status, result.players[1].status}) {
        EXPECT_EQ(status, BotStatus::ok);
    }
    for (const std::string_view name : {kResultName, kReplayName, kReplayPageName}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(options.folder / name)) << name;
    }
    // These are looked for in the seat's folder, beside the bot's working folder and not in it.
    // Seat 0 is checked because its bot used the same names.
    for (const char* name : {"stderr.txt", "transcript.txt", "game.log"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(seat_folder(options.folder, 0) / name))
            << name;
    }
    // Without this the test would also pass if the bot had made nothing at all.
    EXPECT_NE(support::read_file(work_folder(options.folder, 0) / "attempts.txt")
                  .find("make stderr.txt: ok"),
              std::string::npos)
        << "the bot could not make its folders";
}

// A bot that makes folders named like the arena's files whenever the end of
// a game shows it behind: its lost games still count as lost.
TEST(ArenaHostileBots, ASoreLosersLostGamesCount) {
    const std::filesystem::path folder = temporary_folder("sore");
    const std::string bots = mock("--sore-loser idle") + " raider";
    // The output folder t is relative, since run_command runs in folder. Standard error is joined
    // to the output so that the checks see the arena's messages as well.
    const CommandResult tournament = run_command(
        kArena + " tournament --games 4 --jobs 4 --out t" + short_games() + bots + " 2>&1", folder);
    EXPECT_EQ(tournament.status, 0) << tournament.output;
    EXPECT_NE(tournament.output.find("4 games planned, 4 done, 0 failed"), std::string::npos)
        << tournament.output;
    // The loser wins none: every row shows its games and wins.
    EXPECT_TRUE(
        std::regex_search(tournament.output, std::regex("arena_mock_bot +-[0-9]+ ± [0-9]+ +4 +0 ")))
        << tournament.output;

    const CommandResult compare = run_command(kArena + " compare --max-games 8 --jobs 4 --out c" +
                                                  short_games() + bots + " 2>&1",
                                              folder);
    // The verdict is read from the file the command writes. The check for an empty file comes
    // before parsing, because parse throws on empty text and the command's output would then not
    // be shown.
    const std::string json = support::read_file(folder / "c" / "compare.json");
    ASSERT_FALSE(json.empty()) << compare.output;
    const nlohmann::json verdict = nlohmann::json::parse(json);
    // All eight games have to count and no pair may be set aside as failed, or a bot could wipe
    // out its losses by spoiling the games it loses.
    EXPECT_EQ(verdict.at("failed_pairs"), 0) << compare.output;
    EXPECT_EQ(verdict.at("games"), 8) << compare.output;
}

// One bot leaves forged results, a plan and a replay page in its folder, the
// other leaves the same names as links to a file it may not show; a local
// user then puts such a link where a game's result was.
TEST(ArenaHostileBots, ForgedResultsAndLinksAreNeverCounted) {
    const std::filesystem::path folder = temporary_folder("forged");
    const std::string secret = (folder / "secret.txt").string();
    // The first letter matters: a JSON parser that read this file would stop at the Z and could
    // quote it in its message, which is what the later search for 'Z' looks for.
    support::write_file(secret, "Zsecret\n");
    const std::string bots = mock("--forge 3 idle") + " " + mock("--link " + secret + " walk");
    const CommandResult played = run_command(
        kArena + " tournament --games 2 --out t" + short_games() + bots + " 2>&1", folder);
    EXPECT_EQ(played.status, 0) << played.output;
    // Makes sure the forged files were really left in the first game, so that the counts below
    // prove something.
    ASSERT_NE(support::read_file(work_folder(folder / "t" / "game-001", 0) / "attempts.txt")
                  .find("forged 3"),
              std::string::npos);

    // The folder t lies inside the current one, so both arguments lead to the same games. The
    // total still has to be the 2 games played: neither counted twice nor joined by the forged
    // ones.
    const CommandResult merged =
        run_command(kArena + " tournament --collect --merge t . 2>&1", folder);
    EXPECT_EQ(merged.status, 0) << merged.output;
    EXPECT_NE(merged.output.find("\n2 games;"), std::string::npos) << merged.output;
    EXPECT_EQ(merged.output.find("forger"), std::string::npos) << merged.output;

    const CommandResult pages = run_command(kArena + " view t 2>/dev/null", folder);
    // One line is printed per page, so two games give two lines. A path with /bot- in it would be
    // a page from a bot's folder.
    EXPECT_EQ(count_lines(pages.output), 2) << pages.output;
    EXPECT_EQ(pages.output.find("/bot-"), std::string::npos) << pages.output;

    // Pointing the command straight at a bot's working folder has to be refused, even though
    // results lie there.
    const CommandResult inside =
        run_command(kArena + " tournament --collect t/game-001/bot-0/work 2>&1", folder);
    EXPECT_EQ(inside.status, 1);
    EXPECT_NE(inside.output.find("inside the game folder"), std::string::npos) << inside.output;

    const std::filesystem::path result = folder / "t" / "game-002" / "result.json";
    // The real result has to go first, since create_symlink fails when the path exists.
    std::filesystem::remove(result);
    std::filesystem::create_symlink(secret, result);
    const CommandResult linked = run_command(kArena + " tournament --collect t 2>&1", folder);
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.output.find(result.string() + ": a symbolic link"), std::string::npos)
        << linked.output;
    // The message may name the link but must show nothing of the file it points to.
    EXPECT_EQ(linked.output.find("'Z'"), std::string::npos) << linked.output;
    // The same command as at the start now finds the tournament already there, and it has to stop
    // at the link as collecting does, instead of counting the game or playing it again.
    const CommandResult resumed = run_command(
        kArena + " tournament --games 2 --out t" + short_games() + bots + " 2>&1", folder);
    EXPECT_EQ(resumed.status, 1);
    EXPECT_NE(resumed.output.find("a symbolic link"), std::string::npos) << resumed.output;
}

// A Unix socket that anyone may connect to, listening.
class UnixListener {
public:
    // The socket does not block, so that was_reached() can ask for a connection and return at once
    // when there is none. The path has to fit in sun_path. Failures are recorded with EXPECT
    // because ASSERT returns, which a constructor does not allow.
    explicit UnixListener(const std::filesystem::path& path)
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 8), 0);
        // Connecting to a Unix socket needs write permission on its file. With that given to
        // everyone, a bot that fails to connect was not stopped by the file's mode.
        std::filesystem::permissions(path, std::filesystem::perms::all);
    }
    ~UnixListener() { ::close(fd_); }
    // The kernel queues connections until they are accepted, so asking after the game still finds
    // one made during it. Each call takes one connection off the queue.
    bool was_reached() const {
        const int connection = ::accept(fd_, nullptr, nullptr);
        if (connection >= 0) {
            ::close(connection);
        }
        return connection >= 0;
    }

private:
    int fd_;
};

// A bot that looks at what it was given, and writes a clean exit where the
// sandbox's step reports the bot's end before it crashes.
TEST(ArenaHostileBots, AConfinedBotGetsItsStreamsItsEnvironmentAndNoCoreDumps) {
    // Confinement depends on the machine, so the test is skipped with the probe's reason where
    // bwrap cannot be used.
    if (!sandbox_support().bwrap) {
        GTEST_SKIP() << "bots cannot be confined here: " << sandbox_support().problem;
    }
    ::setenv("SECRET_TOKEN", "hunter2", 1);
    ::setenv("LC_TIME", "C", 1);
    ::setenv("ARENA_GIVEN", "yes", 1);
    GameOptions options;
    options.map = strip_map(2);
    options.map_file = "strip";
    options.settings = patient_settings(4);
    options.settings.sandbox = SandboxMode::required;
    // Of the variables set above, ARENA_GIVEN is passed on because it is named here and LC_TIME
    // because it is a locale setting. SECRET_TOKEN is neither and has to stay behind.
    options.settings.bot_environment = {"ARENA_GIVEN"};
    options.folder = temporary_folder("given");
    options.bots = {mock_bot("--try env --try fds --try core lie-at 2"), mock_bot("walk")};
    const GameResult result = run_game(options);
    ::unsetenv("SECRET_TOKEN");
    ::unsetenv("ARENA_GIVEN");

    // The bot claims a clean exit, yet the result has to say that it crashed, and on turn 2, where
    // lie-at put it.
    EXPECT_EQ(result.players[0].status, BotStatus::crashed) << result.players[0].reason;
    EXPECT_EQ(result.players[0].left_turn, 2);
    std::map<std::string, std::string> outcomes = attempts_of(work_folder(options.folder, 0));
    // Only standard input, output and error are open in the bot. Another number here would be a
    // descriptor it inherited from the arena.
    EXPECT_EQ(outcomes["fds"], "0 1 2");
    EXPECT_EQ(outcomes["core"], "0 0");
    EXPECT_EQ(outcomes["home"], work_folder(options.folder, 0).string());
    // The bot records the names it saw as one list with commas. This loop checks that nothing
    // outside the allowed names got in; the loop after it checks that the needed ones did.
    std::istringstream names(outcomes["env"]);
    std::set<std::string> seen;
    for (std::string name; std::getline(names, name, ',');) {
        seen.insert(name);
        const bool allowed =
            name.starts_with("LC_") ||
            std::set<std::string>{"PATH", "LANG", "TERM", "TZ", "HOME", "ARENA_GIVEN"}.count(name) >
                0;
        EXPECT_TRUE(allowed) << name << " reached the bot";
    }
    for (const char* name : {"PATH", "HOME", "LC_TIME", "ARENA_GIVEN"}) {
        EXPECT_EQ(seen.count(name), 1u) << name << " did not reach the bot";
    }
}

// A small file system in memory, mounted for the life of the object.
class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& at, const std::string& options) : at_(at) {
        // The mount point has to exist before the mount.
        std::filesystem::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    // Unmounts only what this object mounted. The detaching form takes the file system out of the
    // tree at once, even while something still uses it.
    ~SmallFileSystem() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    // The constructor reports no failure itself, so callers have to ask here before using the
    // folder. Otherwise they would write to the file system underneath.
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

// The game's folder is on a small file system; one bot writes more bytes than
// it holds into its folder, the other more files than it holds.
TEST(ArenaHostileBots, ABotThatFillsItsFolderFillsOnlyItsOwnDisk) {
    if (!sandbox_support().bwrap || ::geteuid() != 0) {
        GTEST_SKIP() << "the test mounts a small file system, which needs root, for confined bots";
    }
    const std::filesystem::path small = temporary_folder("full") / "small";
    // Has to stay in scope until the last file is read, because its destructor takes the game's
    // folder away with it.
    const SmallFileSystem mounted(small, "size=64m,nr_inodes=5000");
    ASSERT_TRUE(mounted.mounted()) << std::strerror(errno);
    GameOptions options;
    options.map = strip_map(2);
    options.map_file = "strip";
    options.settings = patient_settings(3);
    options.settings.sandbox = SandboxMode::required;
    // The bot's disk is larger than the whole 64 MiB file system that holds the game, so the limit
    // on the disk alone does not keep what the bot wrote within the room there is.
    options.settings.bot_disk_mib = 128;
    options.folder = small / "game";
    // Each bot goes past a different limit: 200 MiB against a disk of 128 MiB, and 10000 files
    // against the 5000 inodes of the game's file system.
    options.bots = {mock_bot("--fill 200 walk"), mock_bot("--files 10000 idle")};
    const GameResult result = run_game(options);

    for (const PlayerResult& player : result.players) {
        // A full disk is the bot's own affair: both bots keep answering and finish the game as ok.
        EXPECT_EQ(player.status, BotStatus::ok) << player.reason;
    }
    EXPECT_EQ(result.turns, 3);
    for (const std::string_view name : {kResultName, kReplayName, kReplayPageName}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(options.folder / name)) << name;
    }
    // The filler met the end of its disk (what the other made is past the
    // room for files of the game's file system), and the arena kept room for
    // its own files.
    const std::string attempts =
        support::read_file(work_folder(options.folder, 0) / "attempts.txt");
    // Accepts 120 to 129 MiB, which leaves some room below 128 for the file system's own needs. A
    // bot that had written all its 200 MiB would not match.
    EXPECT_TRUE(std::regex_search(attempts, std::regex("fill: 12[0-9] MiB: No space left")))
        << attempts;
    // Both logs have to say that something was left out: about 120 MiB do not fit in 64, nor 10000
    // files in 5000 inodes.
    for (int seat = 0; seat < 2; ++seat) {
        EXPECT_NE(read_file(seat_folder(options.folder, seat) / "game.log")
                      .find("past the room left on the game's file system"),
                  std::string::npos)
            << seat;
    }
}

// A bot leaves what someone could use after its game: what stays of its
// folder is ordinary files and folders of the arena's user, which no one
// else may write.
TEST(ArenaHostileBots, AfterAGameItsFolderHoldsOnlyOrdinaryFiles) {
    if (!sandbox_support().bwrap) {
        GTEST_SKIP() << "bots cannot be confined here: " << sandbox_support().problem;
    }
    GameOptions options;
    options.map = strip_map(2);
    options.map_file = "strip";
    options.settings = patient_settings(2);
    options.settings.sandbox = SandboxMode::required;
    options.folder = temporary_folder("leftovers");
    options.bots = {mock_bot("--leave idle"), mock_bot("walk")};
    run_game(options);

    const std::filesystem::path work = work_folder(options.folder, 0);
    std::map<std::string, std::string> attempts = attempts_of(work);
    // Each kind of entry must really have been made, or its absence later would prove nothing. A
    // name the bot did not record reads as an empty string and fails here too.
    for (const char* made : {"setuid", "setgid", "fifo", "socket", "link", "shared", "second name",
                             "open folder", "own folder"}) {
        EXPECT_EQ(attempts[made], "ok") << made << " was not made";
    }
    // The iterator yields what is in the folder but not the folder itself, whose owner and mode
    // matter as much, so it is put in first.
    std::vector<std::filesystem::path> entries = {work};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work)) {
        entries.push_back(entry.path());
    }
    for (const std::filesystem::path& entry : entries) {
        struct stat info {};
        // lstat looks at the entry itself; stat would follow a link and report on its target.
        ASSERT_EQ(::lstat(entry.c_str(), &info), 0) << entry;
        EXPECT_TRUE(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) << entry;
        EXPECT_EQ(info.st_uid, ::geteuid()) << entry;
        // Covers set-user-ID, set-group-ID, sticky, and writing by group or others. A mode of 0755
        // leaves 0 under this mask, while 04755 leaves 04000 and fails.
        EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH), 0u) << entry;
        // A second name for a regular file would let it be changed from elsewhere. Folders are
        // left out because their link count can exceed 1 on account of their subfolders.
        EXPECT_EQ(info.st_nlink > 1 && S_ISREG(info.st_mode), false) << entry;
    }
    // The file made with set-user-ID is kept without that bit, while the link is dropped
    // altogether.
    EXPECT_TRUE(std::filesystem::exists(work / "setuid"));
    // symlink_status does not follow the link, so one whose target is gone would still be noticed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(work / "link")));
    EXPECT_NE(read_file(seat_folder(options.folder, 0) / "game.log").find("left out of its folder"),
              std::string::npos);
}

// A bot in a folder that lets no other user in, as one made by mktemp -d.
TEST(ArenaHostileBots, ABotItsUserCannotReachIsRefusedBeforeAnythingIsWritten) {
    if (!sandbox_support().bwrap || ::geteuid() != 0) {
        GTEST_SKIP() << "bots run as users of their own when the arena runs as root and confines";
    }
    const std::filesystem::path folder = temporary_folder("unreachable");
    const std::filesystem::path closed = folder / "closed";
    std::filesystem::create_directories(closed);
    std::filesystem::copy_file(ARENA_TEST_MOCK_BOT, closed / "bot");
    // Sets the mode to 0700 after the copy. The arena, as root, can still enter the folder, but
    // the separate user the bot runs as cannot.
    std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
    // Both commands can share one folder, because each is to be refused before it creates its
    // output. The last two checks confirm that neither did.
    for (const char* command : {"play --out game", "tournament --games 2 --out t"}) {
        const CommandResult run = run_command(kArena + " " + command + short_games() + "'" +
                                                  (closed / "bot").string() + " idle' raider 2>&1",
                                              folder);
        EXPECT_EQ(run.status, 2) << run.output;
        // The message has to name the folder that blocks the way, not the bot's file, and give
        // both ways out.
        EXPECT_NE(run.output.find("cannot enter " + closed.string() +
                                  "; let every user enter it (chmod o+x " + closed.string() +
                                  "), or run the bots unconfined (--no-sandbox)"),
                  std::string::npos)
            << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "game"));
    EXPECT_FALSE(std::filesystem::exists(folder / "t"));
}

// Three seats run the same bot, which records its user id, so that a difference between them comes
// from the arena alone.
TEST(ArenaHostileBots, EachBotRunsAsAUserOfItsOwn) {
    if (!sandbox_support().bwrap || ::geteuid() != 0) {
        GTEST_SKIP() << "bots run as users of their own when the arena runs as root and confines";
    }
    GameOptions options;
    options.map = strip_map(3);
    options.map_file = "strip";
    options.settings = patient_settings(2);
    options.settings.sandbox = SandboxMode::required;
    options.folder = temporary_folder("users");
    options.bots = {mock_bot("--try uid idle"), mock_bot("--try uid idle"),
                    mock_bot("--try uid idle")};
    run_game(options);
    std::set<std::string> users;
    for (int seat = 0; seat < 3; ++seat) {
        users.insert(attempts_of(work_folder(options.folder, seat))["uid"]);
    }
    // A set keeps equal ids once, so two bots that shared a user would leave fewer than 3.
    EXPECT_EQ(users.size(), 3u) << testing::PrintToString(users);
    // No bot may run as root or as the user kept for probing the sandbox.
    for (const std::string& user : {std::string("0"), std::to_string(probe_user().uid)}) {
        EXPECT_EQ(users.count(user), 0u) << user;
    }
}

// A folder the bot may read holds an earlier game, a tournament and sockets.
TEST(ArenaHostileBots, EarlierGamesAndSocketsInSightAreHidden) {
    if (!sandbox_support().bwrap) {
        GTEST_SKIP() << "bots cannot be confined here: " << sandbox_support().problem;
    }
    // The earlier game and the later one lie in separate folders, so the later bot sees the
    // earlier files only through the read-only path given to it below.
    const std::filesystem::path seen = temporary_folder("earlier") / "seen";
    GameOptions earlier;
    earlier.map = strip_map(2);
    earlier.map_file = "strip";
    earlier.settings = patient_settings(2);
    earlier.folder = seen / "old";
    earlier.bots = {mock_bot("walk"), mock_bot("idle")};
    run_game(earlier);
    // A game that is planned but not finished: it has a working folder with notes, and a plan
    // above it, but no result. It has to be hidden like the finished game.
    const std::filesystem::path planned = work_folder(seen / "runs" / "t" / "game-001", 1);
    std::filesystem::create_directories(planned);
    support::write_file(seen / "runs" / "t" / "plan.json", "{}");
    support::write_file(planned / "notes.txt", "an opponent's notes");
    std::filesystem::create_directories(seen / "data");
    support::write_file(seen / "data" / "notes.txt", "the bot's own data");
    // Both sockets listen until the end of the test, so a failed connection means that the bot
    // could not reach them and not that no one was there. One lies at the top of the folder and
    // one deeper down.
    const UnixListener top(seen / "sock");
    const UnixListener inner(seen / "data" / "sock");

    // The one attempt meant to succeed is the control: it shows that the folder is really visible
    // to the bot, without which the refusals would mean nothing.
    const struct {
        std::string attempt;
        bool succeeds;
    } attempts[] = {
        {"read:" + (seat_folder(earlier.folder, 1) / "transcript.txt").string(), false},
        {"read:" + (planned / "notes.txt").string(), false},
        {"read:" + (seen / "data" / "notes.txt").string(), true},
        {"unix:" + (seen / "sock").string(), false},
        {"unix:" + (seen / "data" / "sock").string(), false},
    };
    std::string tries;
    for (const auto& attempt : attempts) {
        tries += "--try " + attempt.attempt + " ";
    }
    // The copy keeps the map and settings of the earlier game. The folder has to be changed, since
    // a game is refused in a folder that already holds one.
    GameOptions options = earlier;
    options.folder = temporary_folder("later");
    options.settings.sandbox = SandboxMode::required;
    options.settings.sandbox_read_only = {seen.string()};
    options.bots = {mock_bot(tries + "idle"), mock_bot("walk")};
    run_game(options);

    std::map<std::string, std::string> outcomes = attempts_of(work_folder(options.folder, 0));
    for (const auto& attempt : attempts) {
        // A missing attempt would read as an empty string, which is not "ok", and so would pass
        // for a refusal. It has to be ruled out first.
        ASSERT_TRUE(outcomes.count(attempt.attempt)) << attempt.attempt << " was not tried";
        EXPECT_EQ(outcomes[attempt.attempt] == "ok", attempt.succeeds)
            << attempt.attempt << ": " << outcomes[attempt.attempt];
    }
    // Checks from the other end what the bot reported: no connection arrived at either socket.
    EXPECT_FALSE(top.was_reached());
    EXPECT_FALSE(inner.was_reached());
}

} // namespace
} // namespace arena::test
