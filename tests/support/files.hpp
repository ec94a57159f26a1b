#pragma once

// Whole files read and written in one call, for tests and benchmarks that
// compare what a program left behind.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace support {

// The bytes of the file, or none when it cannot be opened (it does not
// exist, or it is a folder).
std::optional<std::string> read_file_if_present(const std::filesystem::path& path);

// The bytes of the file; empty when it cannot be opened.
std::string read_file(const std::filesystem::path& path);

// Replaces the file's contents; throws std::runtime_error naming the file
// when it cannot be written.
void write_file(const std::filesystem::path& path, std::string_view bytes);

} // namespace support
