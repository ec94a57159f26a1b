#pragma once

// The arena's random numbers, the same on every platform for a seed.

#include <cstdint>

namespace arena {

// A small generator whose sequence is fixed by its seed on every platform, unlike
// the standard distributions, so that a seed replays the same game anywhere.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // A uniform integer in [0, bound); bound must be positive.
    std::uint64_t below(std::uint64_t bound) {
        // Rejecting the top partial block keeps every value equally likely.
        const std::uint64_t limit = -bound % bound;
        for (;;) {
            const std::uint64_t value = next();
            if (value >= limit) {
                return value % bound;
            }
        }
    }

    // A uniform number in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_;
};

// Mixes two numbers into a seed for a derived generator.
inline std::uint64_t mix_seed(std::uint64_t seed, std::uint64_t salt) {
    Rng rng(seed ^ (salt * 0xD1B54A32D192ED03ULL));
    rng.next();
    return rng.next();
}

} // namespace arena
