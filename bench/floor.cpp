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

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "bench/floor_script.hpp"

namespace {

struct options {
    const char* script = nullptr;
    bool trace = true;
    bool echo = true;
};

// The bot writes its records through one buffer that lives for the whole
// run, so the floor does the same.
char buffer[1 << 16];

void append_to(const char* name, const char* mode, const std::string& bytes, bool newline) {
    std::FILE* file = std::fopen(name, mode);
    if (file == nullptr) {
        return;
    }
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    if (newline) {
        std::fputc('\n', file);
    }
    std::fclose(file);
}

int replay(const bench::floor_script& script, const options& opts) {
    std::size_t next_block = 0;
    std::string line;
    for (int byte = std::getc(stdin); byte != EOF; byte = std::getc(stdin)) {
        if (byte != '\n') {
            line.push_back(static_cast<char>(byte));
            continue;
        }
        if (opts.echo) {
            append_to("log_str.txt", "a", line, true);
        }
        if (line == "go" || line == "ready") {
            if (next_block < script.size()) {
                const bench::block_replay& block = script[next_block];
                if (opts.trace) {
                    for (const bench::trace_record& record : block.records) {
                        append_to("log.txt", record.mode == 'w' ? "w" : "a", record.bytes, false);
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
    options opts;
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
