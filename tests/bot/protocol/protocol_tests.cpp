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

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Sanitizer builds run many times slower, and CI runs the tests in parallel.
constexpr auto bot_timeout = std::chrono::seconds(300);

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    std::string_view list = VORLITH_PROTOCOL_CASES;
    while (!list.empty()) {
        const auto comma = list.find(',');
        names.emplace_back(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return names;
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string printable(std::string_view line) {
    std::string shown;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += c;
        } else {
            constexpr std::string_view hex = "0123456789ABCDEF";
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 0xF];
        }
    }
    return shown;
}

// Splits after every newline, so that a missing final newline shows as a
// difference of the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

std::string first_difference(std::string_view expected, std::string_view actual) {
    const auto expected_lines = lines_of(expected);
    const auto actual_lines = lines_of(actual);
    std::size_t index = 0;
    while (index < expected_lines.size() && index < actual_lines.size() &&
           expected_lines[index] == actual_lines[index]) {
        ++index;
    }
    const auto shown = [index](const std::vector<std::string_view>& lines) {
        return index < lines.size() ? "\"" + printable(lines[index]) + "\""
                                    : std::string("(end of file)");
    };
    std::ostringstream message;
    message << "first difference at line " << index + 1 << "\n  expected: " << shown(expected_lines)
            << "\n  actual:   " << shown(actual_lines) << "\n  (" << expected.size()
            << " bytes expected, " << actual.size() << " bytes produced)";
    return message.str();
}

struct Outcome {
    bool started = false;
    int status = -1;
    int signal = 0;
    bool timed_out = false;
};

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_bot(const fs::path& work_dir, const fs::path& input, const fs::path& output,
                           const fs::path& errors, long address_space_mb) {
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
        chdir(work_dir.c_str()) != 0) {
        _exit(127);
    }
    if (address_space_mb > 0) {
        const rlim_t bytes = static_cast<rlim_t>(address_space_mb) * 1024 * 1024;
        const rlimit limit{bytes, bytes};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(127);
        }
    }
    execl(VORLITH_BOT_PATH, VORLITH_BOT_PATH, static_cast<char*>(nullptr));
    _exit(127);
}

Outcome run_bot(const fs::path& work_dir, const fs::path& input, const fs::path& output,
                const fs::path& errors, long address_space_mb) {
    Outcome outcome;
    const pid_t pid = fork();
    if (pid < 0) {
        return outcome;
    }
    if (pid == 0) {
        exec_bot(work_dir, input, output, errors, address_space_mb);
    }
    outcome.started = true;
    const auto deadline = std::chrono::steady_clock::now() + bot_timeout;
    int wait_status = 0;
    while (true) {
        const pid_t done = waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return outcome;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            outcome.timed_out = true;
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(wait_status)) {
        outcome.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        outcome.signal = WTERMSIG(wait_status);
    }
    return outcome;
}

int number_in(const fs::path& path, int fallback) {
    const auto text = read_file(path);
    return text ? std::atoi(text->c_str()) : fallback;
}

class ProtocolCase : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        case_dir_ = fs::path(VORLITH_PROTOCOL_CASES_DIR) / GetParam();
        std::string pattern = (fs::temp_directory_path() / "vorlith-protocol-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot create a temporary directory";
        scratch_ = pattern;
        work_dir_ = scratch_ / "work";
        fs::create_directory(work_dir_);
    }

    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ignored;
            fs::remove_all(scratch_, ignored);
        } else if (!scratch_.empty()) {
            std::cerr << "bot's files kept in " << scratch_ << "\n";
        }
    }

    void expect_same_file(const std::string& name, const fs::path& actual_path) {
        const auto expected = read_file(case_dir_ / "expected" / name);
        ASSERT_TRUE(expected) << "case lacks expected/" << name;
        const auto actual = read_file(actual_path);
        ASSERT_TRUE(actual) << name << " was not written";
        EXPECT_TRUE(*expected == *actual) << name << ": " << first_difference(*expected, *actual);
    }

    void expect_trace_file(const std::string& name) {
        if (fs::is_directory(case_dir_ / "initial" / name)) {
            EXPECT_TRUE(fs::is_directory(work_dir_ / name)) << name << " is no longer a directory";
            return;
        }
        expect_same_file(name, work_dir_ / name);
    }

    void expect_stderr(const std::string& errors) {
        const int lines = number_in(case_dir_ / "expected" / "stderr_lines", 0);
        if (lines == 0) {
            EXPECT_TRUE(errors.empty()) << "standard error: " << errors;
        } else {
            EXPECT_TRUE(!errors.empty() && errors.find('\n') == errors.size() - 1)
                << "standard error should hold one line: \"" << printable(errors) << "\"";
        }
    }

    fs::path case_dir_;
    fs::path scratch_;
    fs::path work_dir_;
};

TEST_P(ProtocolCase, OutputsMatch) {
    const long address_space_mb = number_in(case_dir_ / "address_space_mb", 0);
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
    const Outcome outcome =
        run_bot(work_dir_, case_dir_ / "input", output, errors, address_space_mb);

    ASSERT_TRUE(outcome.started) << "cannot start " << VORLITH_BOT_PATH;
    ASSERT_FALSE(outcome.timed_out) << "the bot did not end within " << bot_timeout.count() << " s";
    ASSERT_EQ(outcome.signal, 0) << "the bot was ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.status, number_in(case_dir_ / "expected" / "status", 0));
    expect_stderr(read_file(errors).value_or(""));
    expect_same_file("stdout", output);
    expect_trace_file("log.txt");
    expect_trace_file("log_str.txt");
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtocolCase, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Test names allow letters, digits and underscores only.
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ProtocolCase);

} // namespace
