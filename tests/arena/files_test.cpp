// The arena's files: written whole or not at all, logs kept under a limit,
// inputs read only from regular files of a sane size, and a full disk.
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "map/map.hpp"
#include "process/program.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/child.hpp"
#include "util/error.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ArenaFiles, AFileAppearsOnlyWholeAndNeverThroughALink) {
    const std::filesystem::path folder = temporary_folder("whole");
    {
        AtomicFile dropped(folder / "dropped.txt");
        dropped.write("never seen");
    }
    AtomicFile file(folder / "out.txt");
    file.write("first ");
    file.write(std::string(200'000, 'x'));
    EXPECT_TRUE(names_in(folder).empty()) << "a file is visible before it is whole";
    file.commit();
    EXPECT_EQ(read_file(folder / "out.txt"), "first " + std::string(200'000, 'x'));

    // A link planted under the name is replaced, not written through.
    write_file_atomically(folder / "victim.txt", "untouched");
    std::filesystem::create_symlink(folder / "victim.txt", folder / "planted.txt");
    write_file_atomically(folder / "planted.txt", "new");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "planted.txt"));
    EXPECT_EQ(read_file(folder / "planted.txt"), "new");
    EXPECT_EQ(read_file(folder / "victim.txt"), "untouched");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"out.txt", "planted.txt", "victim.txt"}));
}

TEST(ArenaFiles, AFileReplacedByAnotherLeavesNothingBehind) {
    const std::filesystem::path folder = temporary_folder("replaced");
    // A folder in the way: the file gets its temporary name, then cannot
    // take its own.
    std::filesystem::create_directories(folder / "taken" / "inside");
    AtomicFile file(folder / "taken");
    file.write("in the way");
    EXPECT_THROW(file.commit(), Error);
    file = AtomicFile(folder / "other.txt");
    file.write("other");
    file.commit();
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"other.txt", "taken"}));
}

TEST(ArenaFiles, ALogKeepsItsStartAndSaysWhatWasLeftOut) {
    const std::filesystem::path folder = temporary_folder("capped");
    CappedLog log(folder / "log.txt", 16, "# ");
    log.note("always");
    log.line("one ", "two"); // 8 bytes
    log.line("three");       // 6 bytes: 14 of 16
    log.line("four");        // would make 19: left out, and so is what follows
    log.line("5");
    log.note("a note is kept");
    log.commit("the end");
    EXPECT_EQ(read_file(folder / "log.txt"), "always\none two\nthree\na note is kept\n"
                                             "# 7 bytes in 2 lines left out past the limit of "
                                             "16 bytes\nthe end\n");
}

TEST(ArenaFiles, OnlyRegularFilesOfASaneSizeAreReadAsMaps) {
    const std::filesystem::path folder = temporary_folder("maps");
    ASSERT_EQ(::mkfifo((folder / "fifo.map").c_str(), 0644), 0);
    std::filesystem::create_directory(folder / "folder.map");
    {
        // Sparse: its size is above the limit, its blocks are few.
        AtomicFile big(folder / "big.map");
        big.commit();
        std::filesystem::resize_file(folder / "big.map", kReadLimit + 1);
    }
    const struct {
        std::string file;
        const char* message;
    } cases[] = {
        {(folder / "fifo.map").string(), "fifo.map: cannot read: it is a FIFO, not a regular file"},
        {"/dev/zero", "/dev/zero: cannot read: it is a device, not a regular file"},
        {(folder / "folder.map").string(), "folder.map: cannot read: it is a folder"},
        {(folder / "big.map").string(), "big.map: too large (more than 64 MiB)"},
        {(folder / "missing.map").string(), "missing.map: cannot open: No such file"},
    };
    for (const auto& test : cases) {
        try {
            load_map(test.file);
            ADD_FAILURE() << test.file << " was read";
        } catch (const MapError& error) {
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos)
                << error.what();
        }
    }
}

// The commands that give a process a mount namespace of its own, where it may
// mount a file system that no one else sees.
std::vector<std::string> private_mounts() {
    if (::geteuid() == 0) {
        return {"unshare", "--mount", "--propagation", "private"};
    }
    return {"unshare", "--user", "--map-root-user", "--mount"};
}

TEST(ArenaFiles, AFullDiskEndsTheGameWithTheReasonAndLeavesNoFile) {
    const std::filesystem::path folder = temporary_folder("full");
    std::filesystem::create_directory(folder / "disk");
    write_file_atomically(folder / "strip.map", format_map(strip_map(2)));
    // The game's folder is a file system of 600 kB; a bot writes more than
    // that to its standard error at once.
    const std::string script =
        "mount -t tmpfs -o size=600k tmpfs disk || exit 77\n"
        "cd disk && \"$0\" play --no-sandbox --map ../strip.map --out game \"$1\" \"$2\" "
        "  2> ../errors.txt\n"
        "echo \"status $?\" > ../outcome.txt\n"
        "find game -type f >> ../outcome.txt\n";
    std::vector<std::string> command = private_mounts();
    command.insert(command.end(), {"sh", "-c", script, ARENA_TEST_ARENA,
                                   std::string(ARENA_TEST_MOCK_BOT) + " --stderr 900000 idle",
                                   std::string(ARENA_TEST_MOCK_BOT) + " idle"});
    const std::optional<std::filesystem::path> unshare = find_program("unshare", "/");
    if (!unshare) {
        GTEST_SKIP() << "unshare is not installed";
    }
    command.front() = unshare->string();
    const support::RunResult run = support::run(command, folder, "");
    if (run.exit.code != 0 || !std::filesystem::exists(folder / "outcome.txt")) {
        GTEST_SKIP() << "no file system of its own can be mounted here: " << run.err;
    }
    // Nothing stands under a final name, and no temporary file is left.
    EXPECT_EQ(read_file(folder / "outcome.txt"), "status 1\n");
    const std::string errors = read_file(folder / "errors.txt");
    EXPECT_NE(errors.find("bot-0/stderr.txt: cannot write: No space left on device"),
              std::string::npos)
        << errors;
}

} // namespace
} // namespace arena::test
