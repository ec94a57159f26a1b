#include "game/trace.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "game/text.hpp"

namespace game::trace {

namespace {

bool warned_trace = false;
bool warned_echo = false;

void warn_once(const char* name, const char* what) {
    bool& warned = std::strcmp(name, echo_file) == 0 ? warned_echo : warned_trace;
    if (warned) {
        return;
    }
    warned = true;
    std::fprintf(stderr, "vorlith: cannot %s %s (%s); its records are skipped\n", what, name,
                 std::strerror(errno));
}

// Writes all of `text`; false on an error.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Formats into `text` after what it holds already.
void append_formatted_v(std::string& text, const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    if (length >= 0 && length < static_cast<int>(sizeof small)) {
        text.append(small, static_cast<std::size_t>(length));
    } else if (length >= 0) {
        const std::size_t start = text.size();
        text.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data() + start, static_cast<std::size_t>(length) + 1, format, again);
        text.resize(start + static_cast<std::size_t>(length));
    }
    va_end(again);
}

// The text of the record being written; kept so that records cost no
// allocation once it has grown to the longest one.
std::string& record_text() {
    static std::string text;
    text.clear();
    return text;
}

} // namespace

void write_record(const char* name, std::string_view text, bool truncate) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    const int fd = ::open(name, flags, 0666);
    if (fd < 0) {
        warn_once(name, "open");
        return;
    }
    if (!write_all(fd, text)) {
        warn_once(name, "write");
    }
    ::close(fd);
}

void record(const char* format, ...) {
    std::string& text = record_text();
    std::va_list args;
    va_start(args, format);
    append_formatted_v(text, format, args);
    va_end(args);
    write_record(trace_file, text);
}

void append_formatted(std::string& text, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    append_formatted_v(text, format, args);
    va_end(args);
}

void echo(std::string_view line) {
    std::string& text = record_text();
    text.append(text_of(line));
    text += '\n';
    write_record(echo_file, text);
}

void reset_warnings() {
    warned_trace = false;
    warned_echo = false;
}

} // namespace game::trace
