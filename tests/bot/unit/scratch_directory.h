#pragma once

#include <string>

namespace vorlith_test {

// The bot writes its trace files into the working directory; every test
// process works in a fresh directory of its own, so that tests run in
// parallel never share them.
std::string read_file(const char* name);
void remove_trace_files();

} // namespace vorlith_test
