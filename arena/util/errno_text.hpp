#pragma once

// The system's words for an error number and for a signal, safe to ask for
// from any thread: strerror and strsignal may share one buffer between
// threads, and the arena has several (the watch server, the progress line,
// the league's refit).

#include <csignal>
#include <cstring>
#include <string>

namespace arena {

namespace detail {

// strerror_r comes in two forms: the GNU one returns the text, which may or
// may not be in the buffer, and the POSIX one fills the buffer and returns 0.
inline const char* error_text_of(const char* text, const char* /*buffer*/) {
    return text;
}
inline const char* error_text_of(int status, const char* buffer) {
    return status == 0 ? buffer : nullptr;
}

} // namespace detail

// "No such file or directory" for ENOENT.
inline std::string errno_text(int error) {
    char buffer[256] = "";
    const char* text = detail::error_text_of(::strerror_r(error, buffer, sizeof buffer), buffer);
    return text != nullptr ? text : "Unknown error " + std::to_string(error);
}

// "Killed" for SIGKILL, in strsignal's words.
inline std::string signal_text(int signal) {
    if (const char* text = ::sigdescr_np(signal); text != nullptr) {
        return text;
    }
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
        return "Real-time signal " + std::to_string(signal - SIGRTMIN);
    }
    return "Unknown signal " + std::to_string(signal);
}

} // namespace arena
