// The trace and the input echo; see trace.hpp.

#include "game/trace.hpp"

#include <cerrno>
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
    // A warning that cannot be written changes nothing: the records are
    // skipped either way.
    // NOLINTNEXTLINE(cert-err33-c): see above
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

// The text of an echo whose line holds a zero byte; kept so that such
// records cost no allocation once it has grown to the longest one.
std::string& echo_text() {
    static std::string text;
    text.clear();
    return text;
}

} // namespace

void write_record(const char* name, std::string_view text, bool truncate) {
    // Never waiting: a FIFO without a reader refuses the opening, and one
    // whose reader does not keep up refuses the write, as a file that cannot
    // be written would. Regular files take no notice of the flag.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (truncate ? O_TRUNC : O_APPEND);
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

void echo(std::string_view line_and_newline) {
    const std::string_view line = line_and_newline.substr(0, line_and_newline.size() - 1);
    const std::string_view text = text_of(line);
    if (text.size() == line.size()) {
        // The line as read, newline and all: nothing to copy.
        write_record(echo_file, line_and_newline);
        return;
    }
    std::string& cut = echo_text();
    cut.append(text);
    cut += '\n';
    write_record(echo_file, cut);
}

void reset_warnings() {
    warned_trace = false;
    warned_echo = false;
}

} // namespace game::trace
