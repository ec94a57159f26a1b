// A bot for the arena's tests that misbehaves on command:
//   mock_bot [--pidfile FILE] [--child] [--stderr BYTES] MODE [ARG]
// MODE is one of
//   idle            answers every block with "go" and orders nothing
//   walk            moves every own ant to a free land neighbour
//   crash-at N      aborts when turn N arrives, saying so on standard error
//   exit-at N       exits cleanly when turn N arrives
//   stall-at N      stops answering at turn N (sleeps)
//   flood-at N      writes order lines without end at turn N
//   garbage         answers every turn with lines that are no orders
//   deaf            never reads its input and never answers
//   orders TEXT     sends TEXT every turn, ';' separating lines
// --pidfile writes the bot's process id (and its child's) to FILE; --child
// starts a child process that sleeps, as a shell wrapper would leave behind;
// --stderr-turns writes to standard error at the load, every turn and after
// the end, one line spanning the load and turn 1 and a last one unterminated.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/child.hpp"

namespace {

struct Options {
    std::string mode = "idle";
    int turn_arg = 0;
    std::string text;
    std::string pidfile;
    bool child = false;
    long stderr_bytes = 0;
    bool stderr_turns = false;
};

[[noreturn]] void sleep_forever() {
    for (;;) {
        ::pause();
    }
}

void write_all(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

struct State {
    int rows = 0;
    int cols = 0;
    std::set<std::pair<int, int>> water;
};

void walk(const State& state, const std::vector<std::pair<int, int>>& own) {
    std::set<std::pair<int, int>> taken(own.begin(), own.end());
    std::string out;
    const int dr[] = {-1, 1, 0, 0};
    const int dc[] = {0, 0, 1, -1};
    const char letters[] = {'N', 'S', 'E', 'W'};
    for (auto [row, col] : own) {
        for (int d = 0; d < 4; ++d) {
            const std::pair<int, int> next{(row + dr[d] + state.rows) % state.rows,
                                           (col + dc[d] + state.cols) % state.cols};
            if (!state.water.count(next) && !taken.count(next)) {
                taken.erase({row, col});
                taken.insert(next);
                out += "o " + std::to_string(row) + " " + std::to_string(col) + " " + letters[d] +
                       "\n";
                break;
            }
        }
    }
    write_all(out);
}

void write_error(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void answer_turn(const Options& options, int turn, const State& state,
                 const std::vector<std::pair<int, int>>& own) {
    if (options.stderr_turns) {
        write_error((turn == 1 ? " turns\n" : "") + std::string("turn ") + std::to_string(turn) +
                    "\n");
    }
    if (options.mode == "crash-at" && turn == options.turn_arg) {
        std::fprintf(stderr, "mock bot: turn %d came\nmock bot: aborting\n", turn);
        std::abort();
    }
    if (options.mode == "exit-at" && turn == options.turn_arg) {
        std::exit(0);
    }
    if (options.mode == "stall-at" && turn == options.turn_arg) {
        sleep_forever();
    }
    if (options.mode == "flood-at" && turn == options.turn_arg) {
        const std::string lines(64 * 1024, 'x');
        for (;;) {
            write_all(lines + "\n");
        }
    }
    if (options.mode == "garbage") {
        write_all("hello arena\n\x01\x02\x03 binary\no 1 2\nO x y n\n");
    }
    if (options.mode == "walk") {
        walk(state, own);
    }
    if (options.mode == "orders") {
        std::string text = options.text;
        for (char& c : text) {
            if (c == ';') {
                c = '\n';
            }
        }
        write_all(text + "\n");
    }
    write_all("go\n");
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        const std::string flag = argv[i];
        if (flag == "--pidfile" && i + 1 < argc) {
            options.pidfile = argv[++i];
        } else if (flag == "--child") {
            options.child = true;
        } else if (flag == "--stderr-turns") {
            options.stderr_turns = true;
        } else if (flag == "--stderr" && i + 1 < argc) {
            options.stderr_bytes = std::atol(argv[++i]);
        }
    }
    if (i < argc) {
        options.mode = argv[i++];
    }
    if (i < argc) {
        options.text = argv[i];
        options.turn_arg = std::atoi(argv[i]);
    }
    std::string pids = std::to_string(::getpid());
    if (options.child) {
        // The child is this program again, never answering; it shares the
        // bot's streams and is left running.
        support::child sleeper({.argv = {"/proc/self/exe", "deaf"}});
        sleeper.release();
        pids += " " + std::to_string(sleeper.pid());
    }
    if (!options.pidfile.empty()) {
        const std::string temporary = options.pidfile + ".tmp";
        if (FILE* file = std::fopen(temporary.c_str(), "w")) {
            std::fprintf(file, "%s\n", pids.c_str());
            std::fclose(file);
            std::rename(temporary.c_str(), options.pidfile.c_str());
        }
    }
    for (long written = 0; written < options.stderr_bytes; written += 1000) {
        std::fprintf(stderr, "%0999d\n", 0);
    }
    if (options.mode == "deaf") {
        sleep_forever();
    }

    State state;
    std::vector<std::pair<int, int>> own;
    int turn = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("turn ", 0) == 0) {
            turn = std::atoi(line.c_str() + 5);
            own.clear();
        } else if (line.rfind("rows ", 0) == 0) {
            state.rows = std::atoi(line.c_str() + 5);
        } else if (line.rfind("cols ", 0) == 0) {
            state.cols = std::atoi(line.c_str() + 5);
        } else if (line == "end") {
            turn = -1;
        } else if (line[0] == 'w' || line[0] == 'a') {
            int row = 0;
            int col = 0;
            int owner = 0;
            const int fields = std::sscanf(line.c_str() + 2, "%d %d %d", &row, &col, &owner);
            if (line[0] == 'w' && fields >= 2) {
                state.water.insert({row, col});
            } else if (line[0] == 'a' && fields == 3 && owner == 0) {
                own.emplace_back(row, col);
            }
        } else if (line == "ready") {
            if (options.stderr_turns) {
                write_error("load\nacross");
            }
            write_all("go\n");
        } else if (line == "go" && turn > 0) {
            answer_turn(options, turn, state, own);
        } else if (line == "go" && turn < 0 && options.stderr_turns) {
            write_error("bye");
        }
    }
    return 0;
}
