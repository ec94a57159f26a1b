#pragma once

// The bot's trace "log.txt" cut into its records, so that a test can tell
// whether a file ends with a whole record.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace robustness {

struct RecordSplit {
    std::vector<std::size_t> ends; // the offset just past each record, in order
    std::string error;             // where the text is not a record, if anywhere
};

RecordSplit split_trace(std::string_view trace);

} // namespace robustness
