#pragma once

// A fresh folder under the system's temporary folder for one test, game or
// process, removed with everything in it when its owner goes, unless the
// owner asks to keep it for a look after a failure.

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

class ScratchDirectory {
public:
    // Named PREFIX-XXXXXX; throws std::system_error when it cannot be made.
    explicit ScratchDirectory(std::string_view prefix = "vorlith-test");
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Leaves the folder in place when this object goes.
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// The former name, until every branch has moved to the new one.
using scratch_directory = ScratchDirectory; // NOLINT(readability-identifier-naming)

} // namespace support
