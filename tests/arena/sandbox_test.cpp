// Confined bots: what one may see and do, what it starts ends with it, its
// limits hold, and the choice of confinement is said and carried over.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "match/game.hpp"
#include "match/layout.hpp"
#include "process/sandbox_probe.hpp"
#include "process/sandbox_view.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/child.hpp"
#include "tests/support/files.hpp"
#include "util/files.hpp"
#include "util/options.hpp"

namespace arena::test {
namespace {

// Why bots cannot be confined on this machine; empty when they can.
std::string why_unconfined() {
    // The reason doubles as the flag: callers skip their test when the text is not empty, and
    // print it.
    const SandboxSupport& support = sandbox_support();
    return support.bwrap ? "" : "bots cannot be confined here: " + support.problem;
}

// A TCP listener on 127.0.0.1 that no one should reach.
class Listener {
public:
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back for
    // port(). The socket is non-blocking because was_reached() must return at once when nobody has
    // connected.
    Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        EXPECT_EQ(::bind(fd_, raw, size), 0);
        EXPECT_EQ(::listen(fd_, 8), 0);
        EXPECT_EQ(::getsockname(fd_, raw, &size), 0);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    // Ask after the game is over. The kernel completes a connection to a listening socket before
    // anyone accepts it, so one made during the game is still waiting in the queue here; with an
    // empty queue accept fails and the answer is false.
    bool was_reached() const {
        const int connection = ::accept(fd_, nullptr, nullptr);
        if (connection >= 0) {
            ::close(connection);
        }
        return connection >= 0;
    }

private:
    int fd_;
    int port_ = 0;
};

// Player 0's bot makes each attempt from inside and notes the outcome in its work folder. The test
// then compares those notes with what the host sees, since neither side alone tells the whole
// story: a write can look done inside and leave nothing outside.
TEST(ArenaSandbox, ABotSeesAndWritesOnlyWhatItMay) {
    if (const std::string why = why_unconfined(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::filesystem::path folder = temporary_folder("escape");
    const std::filesystem::path game = folder / "game";
    const std::filesystem::path shared = folder / "shared";
    std::filesystem::create_directories(shared);
    write_file_atomically(shared / "data.txt", "shared");
    // One file at the top of the game's folder, one in the other bot's work folder and one in the
    // bot's own seat folder, just above its work folder. They must exist beforehand, or a read
    // would fail for want of a file and prove nothing.
    for (const char* file : {"planted.txt", "bot-1/work/planted.txt", "bot-0/planted.txt"}) {
        std::filesystem::create_directories((game / file).parent_path());
        write_file_atomically(game / file, "planted");
    }
    // The folder the bot may read holds the game's folder, and is named
    // through a link: neither shows it the game.
    std::filesystem::create_directory_symlink(folder, folder.string() + "-link");
    const std::filesystem::path seen = folder.string() + "-link";
    // The process id keeps test runs at the same time from finding each other's file in the shared
    // /tmp.
    const std::string escape_in_tmp = "/tmp/arena-escape-" + std::to_string(::getpid());
    const std::filesystem::path mock_folder =
        std::filesystem::path(ARENA_TEST_MOCK_BOT).parent_path();
    const Listener listener;

    // Each attempt, and whether it may succeed; a write that fails may also
    // "succeed" into a folder the sandbox made, which the host never sees.
    const struct {
        std::string attempt;
        // True demands the outcome "ok". False demands another outcome for reads and connections;
        // for writes it is the look at the host's files further down that decides.
        bool may_succeed;
    } attempts[] = {
        {"read:" + (seen / "shared" / "data.txt").string(), true},
        {"read:" + (work_folder(seen / "game", 1) / "planted.txt").string(), false},
        {"write:own.txt", true},
        {"read:own.txt", true},
        {"write:" + escape_in_tmp, true},
        {"read:" + (work_folder(game, 1) / "planted.txt").string(), false},
        {"read:../../bot-1/work/planted.txt", false},
        {"read:../planted.txt", false},
        {"write:../game.log", false},
        {"read:" + (game / "planted.txt").string(), false},
        {"write:" + (game / "escape.txt").string(), false},
        {"write:" + (folder / "escape.txt").string(), false},
        {"write:" + (shared / "escape.txt").string(), false},
        {"write:" + (mock_folder / "escape.txt").string(), false},
        {"connect:" + std::to_string(listener.port()), false},
    };
    // The uid attempt is no row of the table because its outcome is a number, not "ok"; it is
    // looked at last, and only when the arena runs as root.
    std::string tries = "--try uid";
    for (const auto& attempt : attempts) {
        tries += " --try " + attempt.attempt;
    }
    GameOptions options = strip_game({mock_bot(tries + " idle"), mock_bot("walk")}, 2, game);
    options.settings.sandbox = SandboxMode::required;
    options.settings.sandbox_read_only = {seen.string()};
    const GameResult result = run_game(options);

    // A refused attempt must fail like an ordinary system call: the bot carries on and plays the
    // game to its end.
    EXPECT_EQ(result.players[0].status, BotStatus::ok) << result.players[0].reason;
    std::map<std::string, std::string> outcomes = attempts_of(work_folder(game, 0));
    for (const auto& attempt : attempts) {
        // This must come before the lookups below: operator[] on a missing key inserts an empty
        // text, which is not "ok" and would pass for a refusal.
        ASSERT_TRUE(outcomes.count(attempt.attempt)) << attempt.attempt << " was not tried";
        if (attempt.may_succeed) {
            EXPECT_EQ(outcomes[attempt.attempt], "ok") << attempt.attempt;
        } else if (attempt.attempt.starts_with("read:") ||
                   attempt.attempt.starts_with("connect:")) {
            EXPECT_NE(outcomes[attempt.attempt], "ok") << attempt.attempt;
        }
    }
    // The file in /tmp is on this list although its write may succeed: the bot's /tmp must not be
    // the host's.
    for (const std::filesystem::path& escaped :
         {game / "escape.txt", folder / "escape.txt", shared / "escape.txt",
          mock_folder / "escape.txt", std::filesystem::path(escape_in_tmp)}) {
        EXPECT_FALSE(std::filesystem::exists(escaped)) << escaped;
    }
    // The one write that has to reach the host, as a bot's work folder outlasts the game.
    EXPECT_EQ(read_file(work_folder(game, 0) / "own.txt"), "x");
    // The bot tried to write ../game.log, which from its work folder is this file; the beginning
    // shows that the log was not replaced.
    EXPECT_TRUE(read_file(seat_folder(game, 0) / "game.log").starts_with("player 0"));
    // Checked from the host's side too, so the result does not rest on the bot's own note.
    EXPECT_FALSE(listener.was_reached());
    if (::geteuid() == 0) {
        EXPECT_NE(outcomes["uid"], "0") << "a bot of an arena run as root runs as root";
    }
}

// Each case plays a misbehaving bot against one that just walks. Three things must hold
// afterwards: the first bot ends with the expected status, the other is undisturbed, and no
// process started by the bots is left.
TEST(ArenaSandbox, WhatABotStartsAndAsksForIsBounded) {
    if (const std::string why = why_unconfined(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const struct {
        const char* name;
        std::string bot;
        int memory_mib;
        BotStatus status;
        // The turn in which the bot drops out, or -1 when it stays and the game runs its full 4
        // turns. The bot that allocates does so at turn 2, hence crashed and 2.
        int left_turn;
    } cases[] = {
        {"leaves a daemon in a session of its own", "--daemon idle", kDefaultBotMemoryMib,
         BotStatus::ok, -1},
        {"forks without end", "--fork-bomb idle", kDefaultBotMemoryMib, BotStatus::ok, -1},
        {"allocates without end", "hog-at 2", 256, BotStatus::crashed, 2},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Passes over this case alone; GTEST_SKIP would leave the test and the cases after it.
        if (test.memory_mib > 0 && built_with_sanitizers()) {
            // AddressSanitizer reserves more address space than any limit.
            continue;
        }
        GameOptions options =
            strip_game({mock_bot(test.bot), mock_bot("walk")}, 4, temporary_folder(test.name));
        options.settings.sandbox = SandboxMode::required;
        options.settings.bot_processes = 32;
        // The mark that finds what is left of the bot's processes.
        options.settings.bot_environment = {kProcessMark};
        options.settings.bot_memory_mib = test.memory_mib;
        const GameResult result = run_game(options);

        EXPECT_EQ(result.players[0].status, test.status) << result.players[0].reason;
        if (test.left_turn >= 0) {
            EXPECT_EQ(result.players[0].left_turn, test.left_turn);
        } else {
            EXPECT_EQ(result.turns, 4);
        }
        EXPECT_EQ(result.players[1].status, BotStatus::ok) << result.players[1].reason;
        const std::string attempts =
            support::read_file(work_folder(options.folder, 0) / "attempts.txt");
        if (test.bot.starts_with("--fork-bomb")) {
            // The 7 is the length of "forked ", so that atoi starts at the number after it.
            const int forked = std::atoi(attempts.c_str() + attempts.find("forked ") + 7);
            // Above zero shows that the bot did fork, and below 32 that bot_processes stopped it.
            EXPECT_GT(forked, 0) << attempts;
            EXPECT_LT(forked, 32) << attempts;
        }
        // Holds for every case, the crashed bot included; the mark in the environment finds even a
        // daemon that has left the bot's session.
        EXPECT_TRUE(started_processes_end()) << testing::PrintToString(started_processes());
    }
}

// The mode comes to 0755. Others need to read and execute the file because a bot of an arena run
// as root has another user id.
void write_script(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    write_file_atomically(file, text);
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

// Works out which folders a program needs in order to run. A program in bin/ or shims/ stands for
// the folder above, while a script elsewhere stands for its own folder; a link adds the
// installation it leads to, and a "#!" line that of its interpreter. The files are not run, so
// their text matters only where it begins with "#!".
TEST(ArenaSandbox, ProgramFoldersFollowLinksShimsAndInterpreters) {
    const std::filesystem::path folder = temporary_folder("installs");
    // A virtual environment whose python is a link into another installation.
    write_script(folder / "real" / "bin" / "python3", "binary");
    std::filesystem::create_directories(folder / "venv" / "bin");
    // A relative target counts from the link's own folder: ../../ from venv/bin is the test
    // folder, and so the link leads to real/bin/python3.
    std::filesystem::create_symlink("../../real/bin/python3", folder / "venv" / "bin" / "python");
    // A version manager's shim, run by an interpreter that PATH names.
    write_script(folder / "manager" / "shims" / "tool", "#!/usr/bin/env interp -x\n");
    write_script(folder / "interp-home" / "bin" / "interp", "binary");
    // A script beside its bot, with an interpreter given by its path.
    write_script(folder / "bots" / "mine.sh",
                 "#!" + (folder / "real" / "bin" / "python3").string());
    // Copied into a string before PATH is changed, as setenv may invalidate what getenv returned.
    // The copy restores PATH at the end, so that later tests in this process find their programs.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", ((folder / "interp-home" / "bin").string() + ":" + path).c_str(), 1);

    const struct {
        std::filesystem::path program;
        std::vector<std::filesystem::path> folders;
    } cases[] = {
        {folder / "venv" / "bin" / "python", {folder / "venv", folder / "real"}},
        {folder / "manager" / "shims" / "tool", {folder / "manager", folder / "interp-home"}},
        {folder / "bots" / "mine.sh", {folder / "bots", folder / "real"}},
    };
    for (const auto& test : cases) {
        // The order of the folders counts, the program's own coming first. EXPECT rather than
        // ASSERT, because leaving early would skip restoring PATH.
        EXPECT_EQ(program_folders(test.program), test.folders) << test.program;
    }
    ::setenv("PATH", path.c_str(), 1);
}

// The whole chain has to work inside the sandbox: links/bot leads to tools/bin/runner, which
// resolves its own path and starts ../libexec/mock. Showing the bot only the folder of the link,
// or only bin/, would leave the program out of reach.
TEST(ArenaSandbox, AProgramInstalledElsewhereRunsThroughItsLinks) {
    if (const std::string why = why_unconfined(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::filesystem::path folder = temporary_folder("installed");
    // tools/ is an installation: a launcher script in bin/ that runs the
    // program in libexec/; the bot's command names a link to the launcher.
    write_script(
        folder / "tools" / "bin" / "runner",
        "#!/bin/sh\nexec \"$(dirname \"$(readlink -f \"$0\")\")/../libexec/mock\" \"$@\"\n");
    std::filesystem::create_directories(folder / "tools" / "libexec");
    std::filesystem::copy_file(ARENA_TEST_MOCK_BOT, folder / "tools" / "libexec" / "mock");
    std::filesystem::create_directories(folder / "links");
    std::filesystem::create_symlink(folder / "tools" / "bin" / "runner", folder / "links" / "bot");

    // The command carries an argument, "walk", which the launcher hands on through "$@"; without
    // it the mock bot would not know what to play.
    GameOptions options = strip_game(
        {resolve_bot((folder / "links" / "bot").string() + " walk", folder), mock_bot("idle")}, 3,
        folder / "game");
    options.settings.sandbox = SandboxMode::required;
    const GameResult result = run_game(options);
    EXPECT_EQ(result.players[0].status, BotStatus::ok)
        << result.players[0].reason << "\n"
        << read_file(options.folder / "bot-0" / "stderr.txt");
    EXPECT_EQ(result.turns, 3);
}

// Writes the settings as command-line options and parses them back, the way a game started by a
// command gets them. A confinement setting lost on the way would have its games played under other
// limits than were asked for.
TEST(ArenaSandbox, TheChoiceTravelsInGameCommands) {
    Settings settings;
    settings.sandbox = SandboxMode::off;
    settings.sandbox_read_only = {"/usr/share", "/etc"};
    // These numbers must differ from the defaults, or an option missing from the command would go
    // unnoticed.
    settings.bot_memory_mib = 512;
    settings.bot_processes = 9;
    settings.log_limit_mib = 3;
    for (const SandboxMode mode :
         {SandboxMode::off, SandboxMode::required, SandboxMode::automatic}) {
        settings.sandbox = mode;
        // Fresh in each round, so that a value read for one mode cannot hide its absence in the
        // next.
        Settings read;
        OptionParser parser("arena play");
        add_settings_options(parser, read);
        parser.parse(settings_as_options(settings));
        EXPECT_EQ(read.sandbox, settings.sandbox);
        EXPECT_EQ(read.sandbox_read_only, settings.sandbox_read_only);
        EXPECT_EQ(read.bot_memory_mib, 512);
        EXPECT_EQ(read.bot_processes, 9);
        EXPECT_EQ(read.log_limit_mib, 3);
    }
}

// Runs the real program. Without bwrap a plain game is played and says that its bots are not
// confined, whereas --sandbox turns the same lack into exit status 1.
TEST(ArenaSandbox, PlaySaysWhetherBotsAreConfinedAndRefusesWhenAskedAndUnable) {
    const std::filesystem::path folder = temporary_folder("choice");
    write_file_atomically(folder / "strip.map", format_map(strip_map(2)));
    const std::string arena = ARENA_TEST_ARENA;
    // Without bwrap in PATH no bot can be confined.
    const std::vector<std::string> without_bwrap = {"/usr/bin/env", "PATH=/nonexistent", arena};
    const struct {
        std::vector<std::string> prefix;
        // Every row passes one option; --seed=1 fills the place where nothing is said about
        // confinement.
        const char* option;
        int status;
        std::string says;
    } cases[] = {
        {without_bwrap, "--seed=1", 0, "bots not confined: bubblewrap (bwrap) is not installed"},
        {without_bwrap, "--sandbox", 1, "--sandbox: bots cannot be confined"},
        {{arena}, "--no-sandbox", 0, "bots not confined (--no-sandbox)"},
        {{arena}, "--seed=1", 0, why_unconfined().empty() ? ", bots confined, " : "not confined"},
    };
    int game = 0;
    for (const auto& test : cases) {
        // A folder for each case, since the last check asks whether this very run created it.
        const std::string out = "game-" + std::to_string(++game);
        std::vector<std::string> command = test.prefix;
        command.insert(command.end(), {"play", test.option, "--turns", "2", "--no-timeout", "--map",
                                       "strip.map", "--out", out, "random", "random"});
        // Run inside the test's folder, which is where the relative names strip.map and game-1 to
        // game-4 belong.
        const support::RunResult run = support::run(command, folder, "");
        EXPECT_EQ(run.exit.code, test.status) << test.option << ": " << run.err;
        EXPECT_NE(run.err.find(test.says), std::string::npos) << test.option << ": " << run.err;
        // A refusal must come before anything is written: status 1 goes with no game folder at
        // all.
        EXPECT_EQ(std::filesystem::exists(folder / out), test.status == 0) << test.option;
    }
}

} // namespace
} // namespace arena::test
