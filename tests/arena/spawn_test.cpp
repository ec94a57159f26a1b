// Starting programs: what a child is given, what it is spared, what a failed
// start reports, descriptors passed over a socket, and the launcher's words.
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "process/bot_disk.hpp"
#include "process/child.hpp"
#include "process/descriptor_passing.hpp"
#include "process/spawn.hpp"
#include "util/unique_fd.hpp"

namespace arena::test {
namespace {

std::pair<UniqueFd, UniqueFd> pipe_ends() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

std::string read_all(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

int exit_code(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A start goes one of two ways: through posix_spawn, or through fork when it
// sets a resource limit. Both must give the child the same.
struct Way {
    const char* name;
    rlim_t address_space;
};
constexpr Way kWays[] = {{"spawned", 0}, {"forked", rlim_t{1} << 40}};

TEST(ArenaSpawn, AChildGetsWhatItIsGivenAndNothingElse) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        auto [read_end, write_end] = pipe_ends();
        // Not close-on-exec: only closing from 5 keeps it from the child.
        const UniqueFd stray(::open("/dev/null", O_WRONLY));
        const std::string script =
            "echo given >&4; if { true >&" + std::to_string(stray.get()) +
            "; } 2>/dev/null; then echo stray; else echo spared; fi >&4; pwd >&4";
        Spawn spawn({"/bin/sh", "-c", script});
        spawn.in_folder("/usr").give(write_end.get(), 4).close_from(5);
        spawn.limit(RLIMIT_AS, way.address_space);
        const pid_t pid = spawn.start();
        write_end.reset();
        EXPECT_EQ(read_all(read_end.get()), "given\nspared\n/usr\n");
        EXPECT_EQ(exit_code(pid), 0);
    }
}

TEST(ArenaSpawn, ALimitHoldsInTheChild) {
    auto [read_end, write_end] = pipe_ends();
    Spawn spawn({"/bin/sh", "-c", "ulimit -v"});
    spawn.give(write_end.get(), 1).limit(RLIMIT_AS, rlim_t{256} << 20);
    const pid_t pid = spawn.start();
    write_end.reset();
    EXPECT_EQ(read_all(read_end.get()), "262144\n");
    EXPECT_EQ(exit_code(pid), 0);
}

TEST(ArenaSpawn, AFailedStartThrowsNamingWhatFailedAndLeavesNoChild) {
    const struct {
        const char* what;
        std::vector<std::string> argv;
        std::filesystem::path folder;
        std::filesystem::path input;
    } cases[] = {
        {"no program", {"/nonexistent/program"}, "", "/dev/null"},
        {"no folder", {"/bin/true"}, "/nonexistent/folder", "/dev/null"},
        {"no input file", {"/bin/true"}, "", "/nonexistent/input"},
    };
    for (const Way& way : kWays) {
        for (const auto& test : cases) {
            SCOPED_TRACE(std::string(way.name) + ", " + test.what);
            Spawn spawn(test.argv);
            spawn.in_folder(test.folder).open(0, test.input, O_RDONLY);
            spawn.limit(RLIMIT_AS, way.address_space);
            try {
                spawn.start();
                ADD_FAILURE() << "started";
            } catch (const SpawnError& error) {
                EXPECT_EQ(error.error(), ENOENT);
                EXPECT_EQ(std::string(error.what()).rfind("cannot start " + test.argv[0], 0), 0)
                    << error.what();
            }
            EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child was left";
        }
    }
}

// The launcher's steps read the numbers the arena wrote for them; a word that
// is not one is refused before anything is done with it, never read as 0 (a
// user id of root, a descriptor that happens to be open) or as its digits.
TEST(ArenaLauncher, RefusesNumbersThatDoNotRead) {
    const std::string launcher = launcher_program().string();
    const struct {
        std::vector<std::string> words;
        const char* said;
    } cases[] = {
        {{"12x", "9", "-", "-", "--", "true"}, "arena: bad launcher arguments\n"},
        {{"1", "", "-", "-", "--", "true"}, "arena: bad launcher arguments\n"},
        {{"disk", "4096", "10", "nobody", "0", "/nonexistent"}, "arena: bad disk arguments\n"},
        {{"disk", "4096", "10", "-1", "0x10", "/nonexistent"}, "arena: bad disk arguments\n"},
        {{"enter", "3x", "4", "--", "true"}, "arena: bad enter arguments\n"},
        {{"inside", "1G", "0", "0", "-", "-1", "-1", "-1", "-", "--", "true"},
         "arena: bad sandbox arguments\n"},
        {{"inside", "0", "0", "0", "-", "-1", "-1", " 3", "-", "--", "true"},
         "arena: bad sandbox arguments\n"},
    };
    for (const auto& test : cases) {
        std::vector<std::string> argv = {launcher, kLaunchArgument};
        argv.insert(argv.end(), test.words.begin(), test.words.end());
        SCOPED_TRACE(test.words[0] + " " + test.words[1]);
        auto [read_end, write_end] = pipe_ends();
        Spawn spawn(argv);
        spawn.open(0, "/dev/null", O_RDONLY).open(1, "/dev/null", O_WRONLY);
        spawn.give(write_end.get(), 2).close_from(3);
        const pid_t pid = spawn.start();
        write_end.reset();
        EXPECT_EQ(read_all(read_end.get()), test.said);
        EXPECT_NE(exit_code(pid), 0);
    }
}

TEST(ArenaDescriptorPassing, DescriptorsArriveInOrderAndAWrongCountIsRefused) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const UniqueFd sender(pair[0]);
    const UniqueFd receiver(pair[1]);
    auto [first_read, first_write] = pipe_ends();
    auto [second_read, second_write] = pipe_ends();

    ASSERT_TRUE(send_descriptors<2>(sender.get(), {first_write.get(), second_write.get()}));
    auto received = receive_descriptors<2>(receiver.get());
    ASSERT_TRUE(received);
    ASSERT_EQ(::write((*received)[1].get(), "2", 1), 1);
    ASSERT_EQ(::write((*received)[0].get(), "1", 1), 1);
    char byte = 0;
    ASSERT_EQ(::read(first_read.get(), &byte, 1), 1);
    EXPECT_EQ(byte, '1');
    ASSERT_EQ(::read(second_read.get(), &byte, 1), 1);
    EXPECT_EQ(byte, '2');

    // Two sent where three are expected: refused, and the two that arrived
    // closed, so that nothing holds the pipe's write end but its owner.
    ASSERT_TRUE(send_descriptors<2>(sender.get(), {first_write.get(), second_write.get()}));
    EXPECT_FALSE(receive_descriptors<3>(receiver.get()));
    (*received)[0].reset();
    first_write.reset();
    EXPECT_EQ(::read(first_read.get(), &byte, 1), 0) << "a received descriptor was kept open";
}

} // namespace
} // namespace arena::test
