#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace arena {

// Every duration and deadline inside the arena is a count of microseconds on the
// monotonic clock, so that a millisecond count can never be mistaken for one.
using Micros = std::int64_t;

inline constexpr Micros kNoDeadline = std::numeric_limits<Micros>::max();

inline Micros now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

inline constexpr Micros ms_to_us(std::int64_t ms) {
    return ms * 1000;
}

} // namespace arena
