// The bot on bad input, run as the engine runs it: what it answers, what it
// reports, how it ends, and what its two files hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/robustness/game_stream.hpp"
#include "tests/support/child.hpp"
#include "tests/support/files.hpp"
#include "tests/support/scratch_directory.hpp"

namespace robustness {
namespace {

using support::read_file;
using support::RunResult;
using support::ScratchDirectory;

const std::string bot = VORLITH_BOT_PATH;
const std::string megabytes_10(10 * 1000 * 1000, 'x');

struct BotRun {
    RunResult result;
    std::string trace; // log.txt
    std::string echo;  // log_str.txt
};

BotRun run_bot(const std::string& input) {
    const ScratchDirectory directory("vorlith-robustness");
    BotRun outcome;
    outcome.result = support::run({bot}, directory.path(), input);
    outcome.trace = read_file(directory / "log.txt");
    outcome.echo = read_file(directory / "log_str.txt");
    return outcome;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A text with NUL bytes in it, from a literal.
template <std::size_t size> std::string bytes(const char (&literal)[size]) {
    return std::string(literal, size - 1);
}

// Standard output with every order line shown as "O": how many orders and
// replies, and in what order, without the moves themselves.
std::string shape_of(std::string_view out) {
    std::string shape;
    while (!out.empty()) {
        const std::size_t newline = out.find('\n');
        const std::string_view line = out.substr(0, newline);
        shape += line.starts_with("O ") ? std::string_view("O") : line;
        shape += newline == std::string_view::npos ? "" : "\n";
        out.remove_prefix(newline == std::string_view::npos ? out.size() : newline + 1);
    }
    return shape;
}

std::string settings(int rows, int cols) {
    return "turn 0\nrows " + std::to_string(rows) + "\ncols " + std::to_string(cols) +
           "\nturns 100\nready\n";
}

std::string found(int ants, int enemies, int food, int dead, int hills) {
    return "\nFOUND: a->" + std::to_string(ants) + "  e->" + std::to_string(enemies) + "  f->" +
           std::to_string(food) + "  d->" + std::to_string(dead) + "  h->" + std::to_string(hills) +
           "\n";
}

struct BadInput {
    const char* name;
    std::string input;
    int status;
    std::string out;       // standard output, order lines shown as "O"
    bool fatal;            // one line on standard error (else nothing)
    std::string in_trace;  // found in log.txt, when not empty
    std::string echo_ends; // log_str.txt ends with it, when not empty
};

std::vector<BadInput> bad_inputs() {
    const std::string lines_5x5 = settings(5, 5);
    return {
        {"settings block cut off", "rows 5\ncols 5\n", 0, "", false, "", "rows 5\ncols 5\n"},
        {"turn block cut off", lines_5x5 + "turn 1\na 1 1 0\n", 0, "go\n", false, "",
         "ready\nturn 1\na 1 1 0\n"},
        {"end of input inside the go line", lines_5x5 + "turn 1\na 1 1 0\ngo", 0, "go\n", false, "",
         "turn 1\na 1 1 0\n"},
        {"end of input inside a settings line", "rows 5\ncols 5\nrea", 0, "", false, "",
         "cols 5\n"},
        {"NUL bytes end the text of a line",
         bytes("rows 4\0 9\ncols 4\nready\0 and more\nturn 1\na 2 2 0\ngo\0\x01\n"), 0,
         "go\nO\ngo\n", false, "GAME: [4,4]\n", "ready\nturn 1\na 2 2 0\ngo\n"},
        {"10 MB line in the settings block", "rows 3\n" + megabytes_10 + "\ncols 3\nready\n", 0,
         "go\n", false, "GAME: [3,3]\n", megabytes_10 + "\ncols 3\nready\n"},
        {"10 MB of digits: leading zeros, and a value that saturates",
         "rows " + std::string(10'000'000, '0') + "7\ncols " + std::string(10'000'000, '9') +
             "\nrows 0\nready\nturn 1\na 1 1 0\ngo\n",
         0, "go\ngo\n", false, "GAME: [0,2147483647]\n", "turn 1\na 1 1 0\ngo\n"},
        {"10 MB object line and a 10 MB junk line in a turn block",
         lines_5x5 + "turn 1\na 1 1 0" + std::string(10'000'000, ' ') + "\n" + megabytes_10 +
             "\ngo\n",
         0, "go\nO\ngo\n", false, found(1, 0, 0, 0, 0), "\ngo\n"},
        {"non-ASCII bytes: keys set nothing, owner bytes wrap",
         "\xc3\xa9rows 9\nrows 4\ncols 4\n\xff\xfe\nready\nturn 1\na 1 1 \xc3\xa9\nh 2 2 "
         "\xff\n\x80 3 3\ngo\n",
         0, "go\ngo\n", false, found(0, 0, 0, 2, 0), "\x80 3 3\ngo\n"},
        {"coordinates off the grid write nothing",
         lines_5x5 + "turn 1\na -1 1 0\na 1 -1 0\na 5 1 0\na 1 5 0\na 2147483647 1 0\n"
                     "a 99999999999 1 0\na -2147483648 1 0\nf 1 -99999999999\nf 4294967298 1\n"
                     "w 4294967296 0\na 2 2 0\ngo\n",
         0, "go\nO\ngo\n", false, found(1, 0, 0, 0, 0), ""},
        {"negative map size: a grid without cells", "rows -4\ncols 6\nready\nturn 1\na 1 1 0\ngo\n",
         0, "go\ngo\n", false, "\nCURRENT MAP [-4,6]:\n" + found(0, 0, 0, 0, 0), ""},
        {"two negative sizes whose product is large",
         "rows -65536\ncols -32768\nready\nturn 1\ngo\n", 0, "go\ngo\n", false,
         "\nCURRENT MAP [-65536,-32768]:\n" + found(0, 0, 0, 0, 0), ""},
        {"map of 2^31 cells is refused", "rows 65536\ncols 32768\nready\nturn 1\na 1 1 0\ngo\n", 1,
         "go\n", true, "", ""},
        {"saturated map sizes are refused",
         "rows 99999999999999\ncols 2147483647\nready\nturn 1\ngo\nturn 2\ngo\n", 1, "go\n", true,
         "", ""},
    };
}

TEST(BotOnBadInput, EndsAnswersAndReportsAsDecided) {
    for (const BadInput& test : bad_inputs()) {
        SCOPED_TRACE(test.name);
        const BotRun run = run_bot(test.input);
        EXPECT_FALSE(run.result.exit.signalled) << "signal " << run.result.exit.code;
        EXPECT_EQ(run.result.exit.code, test.status);
        // Orders are compared only in their number here; the moves belong to
        // the strategy's own tests.
        EXPECT_EQ(shape_of(run.result.out), test.out);
        if (test.fatal) {
            EXPECT_EQ(std::count(run.result.err.begin(), run.result.err.end(), '\n'), 1)
                << run.result.err;
            EXPECT_TRUE(run.result.err.starts_with("vorlith: ")) << run.result.err;
        } else {
            EXPECT_EQ(run.result.err, "");
        }
        if (!test.in_trace.empty()) {
            EXPECT_TRUE(contains(run.trace, test.in_trace))
                << "log.txt lacks: " << test.in_trace
                << "\nlog.txt begins: " << run.trace.substr(0, 400);
        }
        if (!test.echo_ends.empty()) {
            EXPECT_TRUE(run.echo.ends_with(test.echo_ends))
                << "log_str.txt ends: "
                << run.echo.substr(run.echo.size() - std::min<std::size_t>(run.echo.size(), 200));
        }
    }
}

// A read error on standard input ends the game like the end of input: here
// standard input is a directory, which cannot be read.
TEST(BotOnBadInput, ReadErrorEndsTheGameNormally) {
    const ScratchDirectory directory("vorlith-robustness");
    support::Child process({.argv = {bot},
                            .directory = directory.path(),
                            .input = support::Stream::from_file(directory.path()),
                            .output = support::Stream::from_file(directory / "stdout.txt"),
                            .errors = support::Stream::from_file(directory / "stderr.txt")});
    const support::ExitInfo exit = process.wait();
    EXPECT_FALSE(exit.signalled);
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(read_file(directory / "stdout.txt"), "");
    EXPECT_EQ(read_file(directory / "stderr.txt"), "");
}

// Orders, replies and both files are the same whether the engine ends its
// lines with LF or with CR LF.
TEST(BotOnBadInput, CrLfGameMatchesTheLfGame) {
    const std::string game = game_stream({.rows = 24, .cols = 24, .turns = 60, .seed = 5});
    const BotRun lf = run_bot(game);
    const BotRun crlf = run_bot(with_crlf(game));
    ASSERT_EQ(lf.result.exit.code, 0);
    ASSERT_NE(lf.result.out.find("\nO "), std::string::npos) << "the game gives no orders";
    EXPECT_EQ(crlf.result.exit.code, 0);
    EXPECT_EQ(crlf.result.out, lf.result.out);
    EXPECT_EQ(crlf.trace, lf.trace);
    EXPECT_EQ(crlf.echo, lf.echo);
}

// The trace files never make the bot wait: a FIFO without a reader cannot be
// opened, and one whose reader never reads fills up and then cannot be
// written. Either way its records are skipped with one warning, and the game
// is played as with regular files.
TEST(BotOnBadInput, TraceFilesThatWouldBlockCostTheirRecordsOnly) {
    const std::string game = game_stream(
        {.rows = 40, .cols = 40, .turns = 300, .own_ants = 40, .enemy_ants = 40, .seed = 5});
    const BotRun regular = run_bot(game);
    // A pipe holds 64 KiB unless it was made larger.
    ASSERT_GT(regular.trace.size(), 1U << 17) << "the trace must outgrow a pipe";
    ASSERT_GT(regular.echo.size(), 1U << 17) << "the echo must outgrow a pipe";
    const struct {
        const char* name;
        std::vector<std::string> fifos;
        bool idle_reader;
    } cases[] = {
        {"log.txt without a reader", {"log.txt"}, false},
        {"log_str.txt without a reader", {"log_str.txt"}, false},
        {"both with a reader that never reads", {"log.txt", "log_str.txt"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDirectory directory("vorlith-robustness");
        std::vector<int> readers;
        for (const std::string& fifo : c.fifos) {
            ASSERT_EQ(::mkfifo((directory / fifo).c_str(), 0600), 0);
            if (c.idle_reader) {
                readers.push_back(::open((directory / fifo).c_str(), O_RDONLY | O_NONBLOCK));
                ASSERT_GE(readers.back(), 0);
            }
        }
        const RunResult result =
            support::run({bot}, directory.path(), game, std::chrono::seconds(60));
        for (const int reader : readers) {
            ::close(reader);
        }
        EXPECT_FALSE(result.exit.killed_at_deadline);
        EXPECT_EQ(result.exit.code, 0);
        EXPECT_TRUE(result.out == regular.result.out) << "the orders differ from the game's";
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'),
                  static_cast<std::ptrdiff_t>(c.fifos.size()))
            << result.err;
        for (const std::string& fifo : c.fifos) {
            EXPECT_TRUE(contains(result.err, "vorlith: cannot " +
                                                 std::string(c.idle_reader ? "write " : "open ") +
                                                 fifo + " ("))
                << result.err;
        }
        if (c.fifos.size() == 1) {
            const bool trace_is_fifo = c.fifos[0] == "log.txt";
            const char* other = trace_is_fifo ? "log_str.txt" : "log.txt";
            EXPECT_EQ(read_file(directory / other), trace_is_fifo ? regular.echo : regular.trace);
        }
    }
}

// The bot's answer to each block: its order lines and the "go" that ends them.
std::vector<std::string> answers_of(std::string_view out) {
    std::vector<std::string> answers;
    std::size_t start = 0;
    for (std::size_t at = 0; (at = out.find("go\n", at)) != std::string_view::npos; at += 3) {
        answers.emplace_back(out.substr(start, at + 3 - start));
        start = at + 3;
    }
    return answers;
}

// Order lines name cells of the grid as it is now.
void expect_orders_on_grid(std::string_view out, int rows, int cols) {
    std::size_t at = 0;
    while ((at = out.find("O ", at)) != std::string_view::npos) {
        int row = -1;
        int col = -1;
        char letter = 0;
        const std::string line(out.substr(at, out.find('\n', at) - at));
        ASSERT_EQ(std::sscanf(line.c_str(), "O %d %d %c", &row, &col, &letter), 3) << line;
        EXPECT_TRUE(row >= 0 && row < rows && col >= 0 && col < cols) << line;
        EXPECT_NE(std::string_view("NSEW").find(letter), std::string_view::npos) << line;
        at += line.size();
    }
}

// The strategy remembers hills and explorers on cells of the old map; after a
// new settings block shrinks the map the game goes on, on the new grid.
TEST(BotOnBadInput, MapShrinksAndGrowsMidGame) {
    const std::string big = game_stream({.rows = 60, .cols = 60, .turns = 40, .seed = 9});
    const std::string before = big.substr(0, big.find("end\n"));
    std::string small = settings(6, 5);
    for (int turn = 41; turn <= 60; ++turn) {
        small +=
            "turn " + std::to_string(turn) + "\nh 1 1 0\na 1 1 0\na 2 3 0\nf 4 4\na 5 4 1\ngo\n";
    }
    const std::string grown = settings(70, 80) + "turn 61\na 65 75 0\nh 69 79 1\ngo\nturn 62\ngo\n";
    const BotRun run = run_bot(before + small + grown);
    EXPECT_EQ(run.result.exit.code, 0);
    EXPECT_EQ(run.result.err, "");
    const std::vector<std::string> answers = answers_of(run.result.out);
    ASSERT_EQ(answers.size(), 41u + 21u + 3u) << "one reply per block";
    for (std::size_t block = 41; block < 41 + 21; ++block) {
        expect_orders_on_grid(answers[block], 6, 5);
    }
    // The settings block empties the trace; the next dump shows the fresh
    // grid, all land.
    EXPECT_TRUE(run.trace.starts_with("GAME: [70,80]\n")) << run.trace.substr(0, 200);
    EXPECT_TRUE(contains(run.trace, "\nCURRENT MAP [70,80]:\n" + std::string(80, '.') + "\n"));
}

// Random streams of protocol lines, junk lines, NUL bytes and carriage
// returns: whatever the lines say, the bot answers each block-ending line
// once, echoes every complete line, and ends normally at the end of input.
struct StreamModel {
    std::string input;
    std::string echo;
    int replies = 0;
};

StreamModel random_stream(std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const std::vector<std::string> protocol = {
        "go",      "ready",   "turn 3",   "rows 7",  "cols 9",
        "rows 3",  "cols 2",  "turns 50", "a 1 1 0", "a 2 2 1",
        "h 0 0 0", "h 3 3 1", "w 1 2",    "f 2 1",   "d 1 1 1",
        "a 1 1",   "h 1",     "",         " ",       "go ",
        "goo",     "g",       "readyx",   "end",     "player_seed -5",
    };
    StreamModel model;
    const int lines = pick(1, 120);
    for (int i = 0; i < lines; ++i) {
        std::string line;
        const int kind = pick(0, 9);
        if (kind < 6) {
            line =
                protocol[static_cast<std::size_t>(pick(0, static_cast<int>(protocol.size()) - 1))];
        } else {
            // Junk never begins with a key that sets the map size, so that no
            // stream asks for a huge grid.
            for (int length = pick(0, 30); length > 0; --length) {
                line += static_cast<char>(pick(0, 255));
            }
            while (!line.empty() && (line[0] == 'r' || line[0] == 'c' || line[0] == '\n')) {
                line.erase(0, 1);
            }
            std::erase(line, '\n');
        }
        if (pick(0, 9) == 0) {
            line.insert(static_cast<std::size_t>(pick(0, static_cast<int>(line.size()))), 1, '\0');
        }
        const bool crlf = pick(0, 3) == 0;
        model.input += line + (crlf ? "\r\n" : "\n");
        // The echo holds the line without the one carriage return that
        // directly preceded its newline, up to its first NUL byte.
        if (!crlf && line.ends_with('\r')) {
            line.pop_back();
        }
        const std::string text = line.substr(0, line.find('\0'));
        model.echo += text + "\n";
        model.replies += text == "go" || text == "ready" ? 1 : 0;
    }
    if (pick(0, 1) == 0) {
        model.input += "go"; // the end of input inside a line
    }
    return model;
}

TEST(BotOnBadInput, RandomStreamsAreFramedAndEchoedLineByLine) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("stream seed " + std::to_string(seed));
        const StreamModel model = random_stream(seed);
        const BotRun run = run_bot(model.input);
        EXPECT_FALSE(run.result.exit.signalled);
        EXPECT_EQ(run.result.exit.code, 0);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.echo, model.echo);
        const std::string shape = shape_of(run.result.out);
        EXPECT_EQ(answers_of(run.result.out).size(), static_cast<std::size_t>(model.replies));
        EXPECT_EQ(shape.find_first_not_of("Ogo\n"), std::string::npos) << shape;
        expect_orders_on_grid(run.result.out, 9, 9);
    }
}

} // namespace
} // namespace robustness
