// Finding the program a bot command names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "process/program.hpp"
#include "tests/arena/fixtures.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

TEST(ArenaProgram, FindsExecutableFilesByPathFromTheFolderOrInPath) {
    const std::filesystem::path folder = temporary_folder("program");
    std::filesystem::create_directories(folder / "sub");
    // Only this file is made executable; "plain" stays without that permission, so it must not be
    // found even by its path.
    write_file_atomically(folder / "sub" / "bot", "#!/bin/sh\n");
    ::chmod((folder / "sub" / "bot").c_str(), 0755);
    write_file_atomically(folder / "plain", "not a program\n");
    // A bare name is looked up in PATH. When nothing is found the string is empty, and ends_with
    // fails first, so front is not called on it.
    const std::string sh = find_program("sh", folder).value_or("").string();
    EXPECT_TRUE(sh.ends_with("/sh") && sh.front() == '/') << sh;

    // A word with a slash is taken from the folder, and the path found comes back with its dots
    // resolved. "./sub" is refused because a folder is no program, although it exists.
    const struct {
        const char* word;
        std::optional<std::filesystem::path> found;
    } cases[] = {
        {"sub/bot", folder / "sub" / "bot"},
        {"./sub/../sub/bot", folder / "sub" / "bot"},
        {"plain", std::nullopt},
        {"./plain", std::nullopt},
        {"./sub", std::nullopt},
        {"./missing", std::nullopt},
        {"no-such-program-anywhere", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(find_program(test.word, folder), test.found) << test.word;
    }
    const std::filesystem::path absolute = folder / "sub" / "bot";
    // An absolute path is used as it stands, whatever folder is passed.
    EXPECT_EQ(find_program(absolute.string(), "/"), absolute);
}

} // namespace
} // namespace arena::test
