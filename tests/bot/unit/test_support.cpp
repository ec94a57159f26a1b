#include "tests/bot/unit/test_support.hpp"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "tests/support/scratch_directory.hpp"

namespace vorlith_test {

namespace {

// Entered before any test runs and removed when the process ends.
class working_directory {
public:
    working_directory() { std::filesystem::current_path(scratch_.path()); }

private:
    support::scratch_directory scratch_{"vorlith-unit"};
};

const working_directory scratch;

} // namespace

void remove_trace_files() {
    std::remove("log.txt");
    std::remove("log_str.txt");
}

order_capture::order_capture() : file_(std::tmpfile()) {
    if (file_ == nullptr) {
        throw std::runtime_error("cannot make a file for the orders");
    }
}

order_capture::~order_capture() {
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
