// The floor of a turn's time: reads the same input stream as the bot, the
// same way (one byte at a time, every line echoed through an opening of
// "log_str.txt" of its own), and writes the same bytes of orders and trace
// that the bot wrote in a recorded game, each trace record through an
// opening of "log.txt" of its own, but decides nothing. What the bot takes
// beyond this is the cost of its game logic.
//
//     vorlith-bench-floor SCRIPT [--no-trace] [--no-echo]
//
// --no-trace skips the trace records and --no-echo the input echo, so that
// the runner can tell their shares apart.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "bench/floor_script.hpp"

namespace {

struct Options {
    const char* script = nullptr;
    bool trace = true;
    bool echo = true;
};

// Each record goes out the way the bot writes its own: one opening of the
// file, one write, one closing.
void append_to(const char* name, bool truncate, const std::string& bytes) {
    const int fd =
        ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0666);
    if (fd < 0) {
        return;
    }
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno != EINTR) {
            break;
        }
        rest.remove_prefix(written > 0 ? static_cast<std::size_t>(written) : 0U);
    }
    ::close(fd);
}

int replay(const bench::FloorScript& script, const Options& opts) {
    std::size_t next_block = 0;
    std::string line;
    for (int byte = std::getc(stdin); byte != EOF; byte = std::getc(stdin)) {
        if (byte != '\n') {
            line.push_back(static_cast<char>(byte));
            continue;
        }
        if (opts.echo) {
            line.push_back('\n');
            append_to("log_str.txt", false, line);
            line.pop_back();
        }
        if (line == "go" || line == "ready") {
            if (next_block < script.size()) {
                const bench::BlockReplay& block = script[next_block];
                if (opts.trace) {
                    for (const bench::TraceRecord& record : block.records) {
                        append_to("log.txt", record.mode == 'w', record.bytes);
                    }
                }
                std::fwrite(block.answer.data(), 1, block.answer.size(), stdout);
            } else {
                std::fputs("go\n", stdout);
            }
            std::fflush(stdout);
            ++next_block;
        }
        line.clear();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options opts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-trace") == 0) {
            opts.trace = false;
        } else if (std::strcmp(argv[i], "--no-echo") == 0) {
            opts.echo = false;
        } else if (opts.script == nullptr && argv[i][0] != '-') {
            opts.script = argv[i];
        } else {
            std::fprintf(stderr, "vorlith-bench-floor: unknown argument \"%s\"\n", argv[i]);
            return 2;
        }
    }
    if (opts.script == nullptr) {
        std::fprintf(stderr, "usage: vorlith-bench-floor SCRIPT [--no-trace] [--no-echo]\n");
        return 2;
    }
    try {
        return replay(bench::load_floor_script(opts.script), opts);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorlith-bench-floor: %s\n", error.what());
        return 1;
    }
}
