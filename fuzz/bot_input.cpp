// Feeds arbitrary bytes to the bot's whole input path, in process: block
// framing, settings, object lines, turn state, strategy and orders. Every
// input starts from the state of a freshly started bot.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/ants.hpp"
#include "game/input_loop.hpp"
#include "game/trace.hpp"
#include "strategy/Vorlith.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// The bot's work per turn grows with the map, so inputs that would make a grid
// larger than the largest shipped map (200 x 200) are skipped: they cost time
// and find nothing that a small map does not. Map sizes beyond the bot's limit
// are kept, because they take its fatal-error path without allocating.
constexpr std::int64_t largest_grid = 200 * 200;
constexpr std::int64_t refused_grid = 2147483647;

struct SizeValues {
    std::vector<std::int64_t> rows{0};
    std::vector<std::int64_t> cols{0};
};

// Every row and column count that a line of the input could set, read the way
// the settings parser reads them. Every line is looked at, not only those of
// settings blocks, so this errs on the side of more sizes.
SizeValues possible_sizes(std::string_view input) {
    SizeValues sizes;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string_view line = input.substr(start, end - start);
        const std::size_t blank = line.find(' ', 1);
        if (!line.empty() && blank != std::string_view::npos &&
            (line[0] == 'r' || line[0] == 'c')) {
            (line[0] == 'r' ? sizes.rows : sizes.cols)
                .push_back(game::parse_number(line.substr(blank + 1)));
        }
        start = end + 1;
    }
    return sizes;
}

bool grid_too_slow(std::string_view input) {
    const SizeValues sizes = possible_sizes(input);
    for (const std::int64_t rows : sizes.rows) {
        for (const std::int64_t cols : sizes.cols) {
            const std::int64_t cells = rows * cols;
            if (rows > 0 && cols > 0 && cells > largest_grid && cells <= refused_grid) {
                return true;
            }
        }
    }
    return false;
}

// The bot writes its trace files into the working directory: the fuzzer
// works in a scratch directory of its own, removed at exit.
class WorkingDirectory {
public:
    WorkingDirectory() { std::filesystem::current_path(scratch_.path()); }

private:
    support::ScratchDirectory scratch_{"vorlith-fuzz"};
};

// Leaving the starting directory would make libFuzzer's relative paths (the
// corpus folders, the crash files written to "./" by default) point into the
// scratch directory. They are made absolute before libFuzzer reads them, and
// the scratch directory is entered only when the first input runs, so that a
// process that only runs workers (-jobs) keeps their logs where it started.
bool names_a_path(std::string_view argument) {
    return !argument.starts_with('-') || argument.starts_with("-artifact_prefix=") ||
           argument.starts_with("-exact_artifact_path=") || argument.starts_with("-dict=");
}

std::string absolute_argument(std::string_view argument) {
    const std::size_t equals = argument.starts_with('-') ? argument.find('=') + 1 : 0;
    const std::string path(argument.substr(equals));
    std::string absolute = std::filesystem::absolute(path);
    if (path.ends_with('/') && !absolute.ends_with('/')) {
        absolute += '/';
    }
    return std::string(argument.substr(0, equals)) + absolute;
}

std::vector<std::string> absolute_arguments(int argc, char** argv) {
    std::vector<std::string> arguments{argv[0]};
    bool has_artifact_prefix = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        has_artifact_prefix = has_artifact_prefix || argument.starts_with("-artifact_prefix=");
        arguments.push_back(names_a_path(argument) ? absolute_argument(argument)
                                                   : std::string(argument));
    }
    if (!has_artifact_prefix) {
        arguments.push_back("-artifact_prefix=" + std::filesystem::current_path().string() + "/");
    }
    return arguments;
}

struct Harness {
    std::vector<std::string> arguments;
    std::vector<char*> argv;
    std::optional<WorkingDirectory> scratch;
    std::FILE* orders = std::fopen("/dev/null", "w");

    Harness(int argc, char** given) : arguments(absolute_arguments(argc, given)) {
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
    }
};

std::unique_ptr<Harness> the_harness;

// What a fresh process of the bot starts with.
void start_afresh() {
    if (!the_harness->scratch) {
        the_harness->scratch.emplace();
    }
    std::srand(1);
    vorlith::reset();
    game::trace::reset_warnings();
    // The trace files only grow within a game; removing them keeps the
    // scratch directory small over millions of inputs.
    std::remove(game::trace::trace_file);
    std::remove(game::trace::echo_file);
}

} // namespace

// libFuzzer reads its arguments after this call, so it sees the absolute ones.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    the_harness = std::make_unique<Harness>(*argc, *argv);
    if (the_harness->orders == nullptr) {
        std::perror("vorlith fuzz: cannot open /dev/null");
        std::abort();
    }
    *argc = static_cast<int>(the_harness->arguments.size());
    *argv = the_harness->argv.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (grid_too_slow(input)) {
        return -1; // not added to the corpus
    }
    start_afresh();
    // fmemopen refuses an empty buffer; an empty input is read from an empty
    // file instead.
    std::string copy(input);
    std::FILE* stream =
        size == 0 ? std::fopen("/dev/null", "r") : fmemopen(copy.data(), copy.size(), "r");
    if (stream == nullptr) {
        std::perror("vorlith fuzz: cannot open the input as a stream");
        std::abort();
    }
    const int status = game::main_loop(stream, the_harness->orders);
    std::fclose(stream);
    // The bot ends with 0 when its input ends, or 1 after a fatal error that
    // it has reported; anything else is a fault.
    if (status != 0 && status != 1) {
        std::fprintf(stderr, "vorlith fuzz: exit status %d\n", status);
        std::abort();
    }
    return 0;
}
