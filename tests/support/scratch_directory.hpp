#pragma once

// A fresh folder under the system's temporary folder for one test, game or
// process, removed with everything in it when its owner goes, unless the
// owner asks to keep it for a look after a failure.

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

class scratch_directory {
public:
    // Named PREFIX-XXXXXX; throws std::system_error when it cannot be made.
    explicit scratch_directory(std::string_view prefix = "vorlith-test");
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;
    ~scratch_directory();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Leaves the folder in place when this object goes.
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

} // namespace support
