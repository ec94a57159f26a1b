// Scratch folders; see scratch_directory.hpp.

#include "tests/support/scratch_directory.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace support {

// Creates a uniquely named temporary folder and removes the whole tree on destruction unless it is
// kept.
ScratchDirectory::ScratchDirectory(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in the string itself, so the pattern holds the real path only
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot make a scratch directory " + pattern);
    }
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    if (!kept_) {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

} // namespace support
