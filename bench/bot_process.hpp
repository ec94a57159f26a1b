#pragma once

// A bot run as a child process in a working directory of its own, talked to
// over two pipes, one block at a time, as an engine would.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child.hpp"

namespace bench {

struct ExchangeResult {
    std::string answer;         // everything the bot wrote, its closing "go" line included
    std::int64_t nanoseconds{}; // from the first byte sent to the closing "go" received
};

class BotProcess {
public:
    // Starts `argv[0]` with the given arguments in `work_dir`; throws
    // std::system_error when it cannot.
    BotProcess(const std::vector<std::string>& argv, const std::string& work_dir);

    // Sends one block and waits for the answer that ends with a line "go";
    // throws std::runtime_error when the bot exits or stays silent for
    // `patience`.
    ExchangeResult exchange(std::string_view block, std::chrono::seconds patience);

    // The child's peak resident memory so far (VmHWM), in KiB; 0 if unknown.
    std::int64_t peak_memory_kib() const;

    // Closes the bot's input and waits for it to end; returns its exit status
    // (128 + signal number when a signal ended it).
    int finish(std::chrono::seconds patience);

    // The processor time the bot spent, known once finish() has returned.
    double user_seconds() const { return user_seconds_; }
    double system_seconds() const { return system_seconds_; }

private:
    support::Child child_;
    double user_seconds_ = 0;
    double system_seconds_ = 0;
};

} // namespace bench
