// Text the arena lays out itself where the C library's own functions are not
// safe with threads or cut at a buffer: the same words, at any length.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "util/errno_text.hpp"
#include "util/format_text.hpp"

namespace arena::test {
namespace {

TEST(SystemText, FormatsAtAnyLength) {
    EXPECT_EQ(format_text("%+.1f ms", 12.25), "+12.2 ms");
    EXPECT_EQ(format_text("%s", ""), "");
    const std::string long_number = format_text("%.0f", 1e100);
    EXPECT_EQ(long_number.size(), 101U);
    EXPECT_EQ(long_number.substr(0, 5), "10000");
    EXPECT_EQ(format_text("%s|%s", std::string(70, 'a').c_str(), "b"), std::string(70, 'a') + "|b");
}

TEST(SystemText, ErrorsAndSignalsReadAsTheCLibraryWritesThem) {
    for (const int error : {ENOENT, EACCES, ENOSPC, 0, 9999}) {
        EXPECT_EQ(errno_text(error), std::strerror(error)) << error;
    }
    for (const int signal : {SIGKILL, SIGSEGV, SIGXCPU, SIGRTMIN + 2, 999}) {
        EXPECT_EQ(signal_text(signal), ::strsignal(signal)) << signal;
    }
}

} // namespace
} // namespace arena::test
