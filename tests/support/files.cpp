// Whole files read and written; see files.hpp.

#include "tests/support/files.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace support {

// Moves whole files between disk and strings in binary mode, so that bytes arrive unchanged.
// Reading has one implementation, and read_file turns its missing result into an empty string.
std::optional<std::string> read_file_if_present(const std::filesystem::path& path) {
    std::error_code error;
    // Opening a folder for reading can succeed on Linux, so the stream's state alone would not
    // rule it out.
    if (std::filesystem::is_directory(path, error)) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

std::string read_file(const std::filesystem::path& path) {
    return read_file_if_present(path).value_or(std::string());
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out errors of buffered writes; a failed open also ends up here.
    if (!file.flush()) {
        throw std::runtime_error(path.string() + ": cannot be written");
    }
}

} // namespace support
