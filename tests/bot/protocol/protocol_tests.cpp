// Runs the built bot once per case folder and compares what it produced with
// the files of the folder, byte for byte.
//
// A case folder holds:
//   input                  the bytes fed to the bot's standard input
//   expected/stdout        the bot's standard output
//   expected/log.txt       the trace file left in the working directory
//   expected/log_str.txt   the input echo left in the working directory
//   expected/status        optional: the exit status (0 when absent)
//   expected/stderr_lines  optional: 0 (standard error empty, the default) or 1
//                          (one line ending in a newline)
//   initial/               optional: copied into the working directory first
//   address_space_mb       optional: caps the bot's address space (skipped in
//                          sanitizer builds, whose shadow memory needs more)
// An entry of initial/ that is a directory replaces the expected file of the
// same name: the runner checks that it is still a directory.
//
// The recorded game of tests/bot/golden is a case of the same form.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child.hpp"
#include "tests/support/files.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/text_diff.hpp"

namespace {

namespace fs = std::filesystem;

using support::read_file_if_present;

// Sanitizer builds run many times slower, and CI runs the tests in parallel.
constexpr auto bot_timeout = std::chrono::seconds(300);

struct CaseFolder {
    std::string name;
    fs::path path;
};

void PrintTo(const CaseFolder& folder, std::ostream* out) {
    *out << folder.path;
}

std::vector<CaseFolder> cases_in(const fs::path& root, std::string_view list) {
    std::vector<CaseFolder> cases;
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string name(list.substr(0, comma));
        cases.push_back({name, root / name});
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return cases;
}

std::int64_t number_in(const fs::path& path, std::int64_t fallback) {
    const auto text = read_file_if_present(path);
    return text ? std::atoll(text->c_str()) : fallback;
}

class ProtocolCase : public testing::TestWithParam<CaseFolder> {
protected:
    void SetUp() override {
        case_dir_ = GetParam().path;
        work_dir_ = scratch_ / "work";
        fs::create_directory(work_dir_);
    }

    void TearDown() override {
        if (HasFailure()) {
            scratch_.keep();
            std::cerr << "bot's files kept in " << scratch_.path() << "\n";
        }
    }

    void expect_same_file(const std::string& name, const fs::path& actual_path) {
        const auto expected = read_file_if_present(case_dir_ / "expected" / name);
        ASSERT_TRUE(expected) << "case lacks expected/" << name;
        const auto actual = read_file_if_present(actual_path);
        ASSERT_TRUE(actual) << name << " was not written";
        EXPECT_TRUE(*expected == *actual)
            << name << ": " << support::first_difference(*expected, *actual);
    }

    void expect_trace_file(const std::string& name) {
        if (fs::is_directory(case_dir_ / "initial" / name)) {
            EXPECT_TRUE(fs::is_directory(work_dir_ / name)) << name << " is no longer a directory";
            return;
        }
        expect_same_file(name, work_dir_ / name);
    }

    void expect_stderr(const std::string& errors) {
        const std::int64_t lines = number_in(case_dir_ / "expected" / "stderr_lines", 0);
        if (lines == 0) {
            EXPECT_TRUE(errors.empty()) << "standard error: " << errors;
        } else {
            EXPECT_TRUE(!errors.empty() && errors.find('\n') == errors.size() - 1)
                << "standard error should hold one line: \"" << support::printable(errors) << "\"";
        }
    }

    fs::path case_dir_;
    support::ScratchDirectory scratch_{"vorlith-protocol"};
    fs::path work_dir_;
};

TEST_P(ProtocolCase, OutputsMatch) {
    const std::int64_t address_space_mb = number_in(case_dir_ / "address_space_mb", 0);
#ifdef VORLITH_PROTOCOL_SANITIZED
    if (address_space_mb > 0) {
        GTEST_SKIP() << "an address space cap does not leave room for sanitizer shadow memory";
    }
#endif
    ASSERT_TRUE(fs::exists(case_dir_ / "input")) << "case lacks input";
    if (fs::exists(case_dir_ / "initial")) {
        fs::copy(case_dir_ / "initial", work_dir_, fs::copy_options::recursive);
    }
    const fs::path output = scratch_ / "stdout";
    const fs::path errors = scratch_ / "stderr";
    support::Child bot(
        {.argv = {VORLITH_BOT_PATH},
         .directory = work_dir_,
         .input = support::Stream::from_file(case_dir_ / "input"),
         .output = support::Stream::from_file(output),
         .errors = support::Stream::from_file(errors),
         .address_space_bytes = static_cast<std::uint64_t>(address_space_mb) * 1024U * 1024U});
    const support::ExitInfo exit = bot.wait(bot_timeout);

    ASSERT_FALSE(exit.killed_at_deadline)
        << "the bot did not end within " << bot_timeout.count() << " s";
    ASSERT_FALSE(exit.signalled) << "the bot was ended by signal " << exit.code;
    ASSERT_NE(exit.code, 127) << "cannot start " << VORLITH_BOT_PATH;
    EXPECT_EQ(exit.code, number_in(case_dir_ / "expected" / "status", 0));
    expect_stderr(support::read_file(errors));
    expect_same_file("stdout", output);
    expect_trace_file("log.txt");
    expect_trace_file("log_str.txt");
}

// Test names allow letters, digits and underscores only.
std::string test_name(const testing::TestParamInfo<CaseFolder>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtocolCase,
                         testing::ValuesIn(cases_in(VORLITH_PROTOCOL_CASES_DIR,
                                                    VORLITH_PROTOCOL_CASES)),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Recorded, ProtocolCase,
                         testing::Values(CaseFolder{"golden_game", VORLITH_GOLDEN_GAME_DIR}),
                         test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ProtocolCase);

} // namespace
