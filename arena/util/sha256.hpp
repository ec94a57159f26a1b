#pragma once

// SHA-256 of bytes, for fingerprints that must change whenever the bytes do
// (a bot's files, a map), written as 64 hexadecimal digits.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace arena {

class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    // The digest of everything given so far, as 64 lower-case hexadecimal
    // digits. The object is spent afterwards.
    std::string hex_digest();

private:
    void compress(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_bytes_ = 0;
};

std::string sha256_hex(std::string_view bytes);

} // namespace arena
