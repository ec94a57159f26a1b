#pragma once

// What the bot's unit tests share: a fresh working folder for the trace
// files, and the order lines a turn writes.

#include <cstdio>
#include <string>

namespace vorlith_test {

// The bot writes its trace files into the working directory; every test
// process works in a fresh directory of its own, so that tests run in
// parallel never share them.
void remove_trace_files();

// A stream for order lines, and what was written to it.
class OrderCapture {
public:
    OrderCapture();
    ~OrderCapture();
    OrderCapture(const OrderCapture&) = delete;
    OrderCapture& operator=(const OrderCapture&) = delete;

    std::FILE* stream() const { return file_; }
    std::string text();

private:
    std::FILE* file_;
};

} // namespace vorlith_test
