#include "game/trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

namespace game::trace {

namespace {

bool warned_trace = false;
bool warned_echo = false;

void warn_once(const char* name) {
    bool& warned = std::strcmp(name, echo_file) == 0 ? warned_echo : warned_trace;
    if (warned) {
        return;
    }
    warned = true;
    std::fprintf(stderr, "vorlith: cannot open %s (%s); its records are skipped\n", name,
                 std::strerror(errno));
}

// A stream's own buffer is sized by a status call on the file and allocated
// at its first write, both for every record. Handing it this buffer instead
// saves that call and the allocation; the bytes written are the same. Only
// one file at a time can hold it.
char shared_buffer[1 << 16];
bool shared_buffer_in_use = false;

void release_shared_buffer(std::FILE* file) {
    std::fclose(file);
    shared_buffer_in_use = false;
}

} // namespace

void file_closer::operator()(std::FILE* file) const {
    if (file_uses_shared_buffer) {
        release_shared_buffer(file);
    } else {
        std::fclose(file);
    }
}

file_handle open(const char* name, const char* mode) {
    std::FILE* stream = std::fopen(name, mode);
    if (stream == nullptr) {
        warn_once(name);
        return file_handle{nullptr, file_closer{false}};
    }
    const bool share = !shared_buffer_in_use &&
                       std::setvbuf(stream, shared_buffer, _IOFBF, sizeof shared_buffer) == 0;
    shared_buffer_in_use = shared_buffer_in_use || share;
    return file_handle{stream, file_closer{share}};
}

void record(const char* format, ...) {
    // Records are short; the buffer only grows for a record that needs it.
    char buffer[256];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string large;
    const char* text = buffer;
    if (length >= static_cast<int>(sizeof buffer)) {
        large.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        text = large.data();
    }
    va_end(again);
    if (length < 0) {
        return;
    }
    if (file_handle file = open(trace_file, "a")) {
        std::fwrite(text, 1, static_cast<std::size_t>(length), file.get());
    }
}

void echo(std::string_view line) {
    const std::string_view text = line.substr(0, line.find('\0'));
    if (file_handle file = open(echo_file, "a")) {
        std::fwrite(text.data(), 1, text.size(), file.get());
        std::fputc('\n', file.get());
    }
}

void reset_warnings() {
    warned_trace = false;
    warned_echo = false;
}

} // namespace game::trace
