// Resolving a bot as given: names, relative paths and refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "match/bots.hpp"
#include "process/program.hpp"
#include "tests/arena/fixtures.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

// A folder to resolve from, with a script that may run, one that may not, a
// subfolder with a bot of its own and a data file.
std::filesystem::path start_folder() {
    const std::filesystem::path folder = temporary_folder("start");
    std::filesystem::create_directories(folder / "sub");
    // The misspelt sub/bott.py and ./Sub/bot.py are both matched with this file when a correction
    // is suggested.
    write_file_atomically(folder / "sub" / "bot.py", "print('go')\n");
    write_file_atomically(folder / "run.sh", "#!/bin/sh\n");
    ::chmod((folder / "run.sh").c_str(), 0755);
    // Left without a chmod: the refusal case ./bot.py needs a file that is there but may not be
    // executed, while sh bot.py only passes it on as an argument and needs no such right.
    write_file_atomically(folder / "bot.py", "print('go')\n");
    write_file_atomically(folder / "data.txt", "1\n");
    return folder;
}

// Each case is resolved twice, first from the start folder as typed, then from / in its portable
// form, and both must give the same command. From / a relative path left in the portable form
// would no longer lead into the start folder.
TEST(ArenaBots, CommandWordsNamingFilesWhereTheyWereTypedBecomeAbsolute) {
    const std::filesystem::path start = start_folder();
    const std::string at = start.string() + "/";
    // Looked up at run time, since sh lies in different places on different systems; value()
    // throws if there is none, which fails the test.
    const std::string sh = find_program("sh", start).value().string();
    const struct {
        const char* given;
        std::string name;
        // One entry per argument once the quotes are taken off: 'two words' is a single one, and
        // the name before the = in fast=./run.sh is no part of it.
        std::vector<std::string> command;
        std::string portable;
    } cases[] = {
        {"sh bot.py --fast data.txt nothing-here",
         "sh",
         {sh, at + "bot.py", "--fast", at + "data.txt", "nothing-here"},
         "sh " + at + "bot.py --fast " + at + "data.txt nothing-here"},
        {"./run.sh --level=3", "run.sh", {at + "run.sh", "--level=3"}, at + "run.sh --level=3"},
        {"sub/../run.sh sub", "run.sh", {at + "run.sh", at + "sub"}, at + "run.sh " + at + "sub"},
        {"fast=./run.sh 'two words'",
         "fast",
         {at + "run.sh", "two words"},
         "fast=" + at + "run.sh 'two words'"},
        {"x.1_-=sh", "x.1_-", {sh}, "x.1_-=sh"},
        // Words that hold a slash or a script's name but are options,
        // settings, lists, addresses or code are passed on as they are.
        {"sh --out=/no/such -I/none log=out/x.txt a.jar:b/c.jar http://host/x.py",
         "sh",
         {sh, "--out=/no/such", "-I/none", "log=out/x.txt", "a.jar:b/c.jar", "http://host/x.py"},
         "sh --out=/no/such -I/none log=out/x.txt a.jar:b/c.jar http://host/x.py"},
        {"sh -c 'exec ./none.sh'", "sh", {sh, "-c", "exec ./none.sh"}, "sh -c 'exec ./none.sh'"},
    };
    for (const auto& test : cases) {
        const BotEntry bot = resolve_bot(test.given, start);
        EXPECT_EQ(bot.given, test.given);
        EXPECT_EQ(bot.name, test.name) << test.given;
        EXPECT_EQ(bot.command, test.command) << test.given;
        EXPECT_EQ(bot.program, bot.command.front()) << test.given;
        EXPECT_EQ(bot.portable, test.portable) << test.given;
        // The portable form means the same from anywhere else.
        const BotEntry again = resolve_bot(bot.portable, "/");
        EXPECT_EQ(again.command, bot.command) << test.given;
        EXPECT_EQ(again.name, bot.name) << test.given;
        // Resolving the portable form once more changes nothing, so it can be handed on any number
        // of times.
        EXPECT_EQ(again.portable, bot.portable) << test.given;
    }
}

TEST(ArenaBots, RefusesWhatCannotStartWithTheReason) {
    const std::filesystem::path start = start_folder();
    const struct {
        const char* given;
        // Only a part of the message: where it starts with a slash, the path of the temporary
        // folder stands before it, which the table cannot know.
        const char* message;
        // Checked both ways, so a case with false also fails if a guess is offered, as for
        // ./missing.
        bool suggests;
    } cases[] = {
        {"gatherr", "did you mean gatherer?", true},
        {"Vorlith", "did you mean vorlith?", true},
        {"me=raidr --fast", "did you mean raider?", true},
        {"no-such-program-anywhere", "no program \"no-such-program-anywhere\" in PATH", false},
        {"./missing --fast", "/missing: no such file", false},
        // Every word that names a file must name one where it was typed.
        {"python3 sub/bott.py", "/sub/bott.py: no such file; did you mean sub/bot.py?", true},
        {"sh ./Sub/bot.py", "/Sub/bot.py: no such file; did you mean ./sub/bot.py?", true},
        {"sh bott.py", "/bott.py: no such file; did you mean bot.py?", true},
        {"sh run.sh missing.py", "/missing.py: no such file", false},
        {"sh nowhere/at/all", "/nowhere/at/all: no such file", false},
        {"./run.s", "/run.s: no such file; did you mean ./run.sh?", true},
        {"./bot.py", "bot.py may not be executed", false},
        {"./sub", "sub is a folder, not a program", false},
        {"sh 'open", "unterminated single quote", false},
        {"", "no command", false},
        {"fast=", "no command", false},
    };
    for (const auto& test : cases) {
        try {
            resolve_bot(test.given, start);
            // Reached only if resolve_bot threw nothing; the failure is recorded without leaving
            // the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << test.given;
        } catch (const Error& error) {
            // An Error of another kind fails the case even if its text fits; an exception of
            // another type is not caught here and ends the test.
            EXPECT_EQ(error.kind(), ErrorKind::input) << test.given;
            const std::string message = error.what();
            EXPECT_NE(message.find(test.message), std::string::npos) << message;
            EXPECT_EQ(message.find("did you mean") != std::string::npos, test.suggests) << message;
        }
    }
}

} // namespace
} // namespace arena::test
