#pragma once

// The arena's time: durations in microseconds and moments on the monotonic
// clock, as types, so that a count of milliseconds or a duration taken for a
// moment does not compile. Files keep plain counts of microseconds.

#include <chrono>
#include <cstdint>
#include <optional>

namespace arena {

// A duration inside the arena; any std::chrono duration of whole
// milliseconds or seconds converts to it without loss.
using Micros = std::chrono::microseconds;

// A moment on the monotonic clock, counted in microseconds.
using MonoTime = std::chrono::time_point<std::chrono::steady_clock, Micros>;

inline constexpr MonoTime kNoDeadline = MonoTime::max();

inline MonoTime now_us() {
    return std::chrono::time_point_cast<Micros>(std::chrono::steady_clock::now());
}

// A duration as the count of microseconds that files and pages show.
inline std::optional<std::int64_t> count_us(const std::optional<Micros>& duration) {
    if (!duration) {
        return std::nullopt;
    }
    return duration->count();
}

} // namespace arena
