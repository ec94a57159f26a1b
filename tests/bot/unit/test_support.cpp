// The bot unit tests' shared support; see test_support.hpp.

#include "tests/bot/unit/test_support.hpp"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "tests/support/scratch_directory.hpp"

namespace vorlith_test {

namespace {

// Entered before any test runs and removed when the process ends.
class WorkingDirectory {
public:
    WorkingDirectory() { std::filesystem::current_path(scratch_.path()); }

private:
    support::ScratchDirectory scratch_{"vorlith-unit"};
};

const WorkingDirectory scratch;

} // namespace

void remove_trace_files() {
    std::remove("log.txt");
    std::remove("log_str.txt");
}

OrderCapture::OrderCapture() : file_(std::tmpfile()) {
    if (file_ == nullptr) {
        throw std::runtime_error("cannot make a file for the orders");
    }
}

OrderCapture::~OrderCapture() {
    std::fclose(file_);
}

std::string OrderCapture::text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int byte = std::fgetc(file_); byte != EOF; byte = std::fgetc(file_)) {
        text += static_cast<char>(byte);
    }
    return text;
}

} // namespace vorlith_test
