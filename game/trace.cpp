#include "game/trace.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <vector>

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

// Records are copied in blocks of this many bytes, a few moves each instead
// of a call per piece; buffers have that much room to spare.
constexpr std::size_t block = 16;

// A format cut into literal runs, each followed by one conversion ('\0'
// after the last run), for the conversions that the records use: "%d", "%i",
// "%c", "%s" and "%%", without flags or widths. Any other conversion leaves a
// format that is not plain.
struct plain_format {
    struct piece {
        std::size_t offset; // of the literal run in `literals`
        std::size_t length;
        char conversion;
        std::size_t longest_rest; // the longest text of the pieces after this one
    };
    const char* format = nullptr;
    bool plain = true;
    // The literal runs, each padded to whole blocks.
    std::string literals;
    std::vector<piece> pieces;
    std::size_t longest = 0; // the longest text, not counting "%s" arguments
};

std::size_t longest_conversion(char conversion) {
    return conversion == 'd' || conversion == 'i'   ? decimal_digits
           : conversion == 'c' || conversion == '%' ? 1U
                                                    : 0U;
}

plain_format cut(const char* format) {
    plain_format cut_format{format, true, {}, {}, 0};
    const char* run = format;
    for (const char* next = format;; ++next) {
        const bool last = *next == '\0';
        if (!last && *next != '%') {
            continue;
        }
        const char conversion = last ? '\0' : next[1];
        if (!last && (conversion == '\0' || std::strchr("dics%", conversion) == nullptr)) {
            cut_format.plain = false;
            return cut_format;
        }
        const auto length = static_cast<std::size_t>(next - run);
        cut_format.pieces.push_back({cut_format.literals.size(), length, conversion, 0});
        cut_format.literals.append(run, length);
        cut_format.literals.append((block - length % block) % block + block, '\0');
        if (last) {
            break;
        }
        ++next;
        run = next + 1;
    }
    std::size_t rest = 0;
    for (auto piece = cut_format.pieces.rbegin(); piece != cut_format.pieces.rend(); ++piece) {
        piece->longest_rest = rest;
        rest += piece->length + longest_conversion(piece->conversion);
    }
    cut_format.longest = rest;
    return cut_format;
}

// The records' formats are string literals, a dozen of them: each is cut
// once, found again by its address.
const plain_format& cut_once(const char* format) {
    static std::deque<plain_format> formats;
    for (const plain_format& known : formats) {
        if (known.format == format) {
            return known;
        }
    }
    return formats.emplace_back(cut(format));
}

// Copies `length` bytes in whole blocks: up to a block more is written, from
// a source that has as much padding.
char* copy_blocks(char* to, const char* from, std::size_t length) {
    for (std::size_t done = 0; done < length; done += block) {
        std::memcpy(to + done, from + done, block);
    }
    return to + length;
}

// Writes `value` in decimal, as "%d" writes it, and returns the end.
char* put_decimal(char* at, int value) {
    // In unsigned arithmetic, so that the lowest value has a magnitude too.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *at++ = '-';
        magnitude = 0U - magnitude;
    }
    std::size_t digits = 1;
    for (std::uint32_t rest = magnitude; rest >= 10U; rest /= 10U) {
        ++digits;
    }
    char* const end = at + digits;
    for (char* digit = end; digit != at; magnitude /= 10U) {
        *--digit = static_cast<char>('0' + magnitude % 10U);
    }
    return end;
}

// Formats a plain format into `out` the way the C library does, in a
// fraction of its time, and returns the length; none when the format is not
// plain, or when the text would not fit.
std::optional<std::size_t> format_plain(std::span<char> out, const char* format,
                                        std::va_list args) {
    const plain_format& cut_format = cut_once(format);
    if (!cut_format.plain || cut_format.longest + block > out.size()) {
        return std::nullopt;
    }
    char* at = out.data();
    for (const plain_format::piece& piece : cut_format.pieces) {
        at = copy_blocks(at, cut_format.literals.data() + piece.offset, piece.length);
        switch (piece.conversion) {
        case '\0':
            return static_cast<std::size_t>(at - out.data());
        case 'd':
        case 'i':
            at = put_decimal(at, va_arg(args, int));
            break;
        case 'c':
            *at++ = static_cast<char>(static_cast<unsigned char>(va_arg(args, int)));
            break;
        case 's': {
            const char* string = va_arg(args, const char*);
            if (string == nullptr) {
                return std::nullopt;
            }
            const std::size_t length = std::strlen(string);
            const auto room = static_cast<std::size_t>(out.data() + out.size() - at);
            if (length + piece.longest_rest + block > room) {
                return std::nullopt;
            }
            std::memcpy(at, string, length);
            at += length;
            break;
        }
        default:
            *at++ = '%';
            break;
        }
    }
    return static_cast<std::size_t>(at - out.data());
}

// Formats into `text` after what it holds already.
void append_formatted_v(std::string& text, const char* format, std::va_list args) {
    char small[512];
    std::va_list plain;
    va_copy(plain, args);
    const std::optional<std::size_t> length = format_plain(small, format, plain);
    va_end(plain);
    if (length) {
        text.append(small, *length);
        return;
    }
    std::va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    if (needed > 0) {
        const std::size_t start = text.size();
        text.resize(start + static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(text.data() + start, static_cast<std::size_t>(needed) + 1, format, again);
        text.resize(start + static_cast<std::size_t>(needed));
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

void record(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    char small[512];
    std::va_list plain;
    va_copy(plain, args);
    const std::optional<std::size_t> length = format_plain(small, format, plain);
    va_end(plain);
    if (length) {
        write_record(trace_file, {small, *length});
    } else {
        std::string& text = record_text();
        append_formatted_v(text, format, args);
        write_record(trace_file, text);
    }
    va_end(args);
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
