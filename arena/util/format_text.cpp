// Formatting through vsnprintf, measured first into a small buffer and laid
// out again at full size only when it did not fit; and through strftime.

#include "util/format_text.hpp"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace arena {

// A C variadic function, as its format attribute has both compilers check the
// arguments of every call against its format; a parameter pack would not.
// NOLINTNEXTLINE(cert-dcl50-cpp): see above
std::string format_text(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    char small[64];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    int written = length;
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        // The terminating zero goes into the string's own spare byte.
        written = std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    if (length < 0 || written != length) {
        throw std::logic_error(std::string("cannot lay out \"") + format + "\"");
    }
    return text;
}

std::string format_local_time(const char* format, std::time_t when) {
    std::tm local{};
    char text[256];
    const std::size_t length = ::localtime_r(&when, &local) != nullptr
                                   ? std::strftime(text, sizeof text, format, &local)
                                   : 0;
    if (length == 0) {
        throw std::logic_error(std::string("cannot lay out the time as \"") + format + "\"");
    }
    return {text, length};
}

} // namespace arena
