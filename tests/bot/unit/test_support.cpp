#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "game/orders.h"

namespace vorlith_test {

namespace {

// Entered before any test runs and removed when the process ends.
class scratch_directory {
public:
    scratch_directory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorlith-unit-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
            throw std::runtime_error("cannot make a scratch directory");
        }
        path_ = pattern;
    }
    ~scratch_directory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::filesystem::path path_;
};

const scratch_directory scratch;

} // namespace

std::string read_file(const char* name) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void remove_trace_files() {
    std::remove("log.txt");
    std::remove("log_str.txt");
}

order_capture::order_capture() : file_(std::tmpfile()) {
    if (file_ == nullptr) {
        throw std::runtime_error("cannot make a file for the orders");
    }
    game::set_order_stream(file_);
}

order_capture::~order_capture() {
    game::set_order_stream(stdout);
    std::fclose(file_);
}

std::string order_capture::text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int byte = std::fgetc(file_); byte != EOF; byte = std::fgetc(file_)) {
        text += static_cast<char>(byte);
    }
    return text;
}

} // namespace vorlith_test
