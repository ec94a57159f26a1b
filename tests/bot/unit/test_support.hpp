#pragma once

#include <cstdio>
#include <string>

namespace vorlith_test {

// The bot writes its trace files into the working directory; every test
// process works in a fresh directory of its own, so that tests run in
// parallel never share them.
void remove_trace_files();

// A stream for order lines, and what was written to it.
class order_capture {
public:
    order_capture();
    ~order_capture();
    order_capture(const order_capture&) = delete;
    order_capture& operator=(const order_capture&) = delete;

    std::FILE* stream() const { return file_; }
    std::string text();

private:
    std::FILE* file_;
};

} // namespace vorlith_test
