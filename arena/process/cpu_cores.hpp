#pragma once

// Processor cores as lists: read and written as a user types them ("0-3,8"),
// the cores this process may run on, and their division into sets of their
// own for the bots of a game or the games of a run.

#include <string>
#include <string_view>
#include <vector>

namespace arena {

// Ascending, each core once.
using CoreList = std::vector<int>;

// "0-3,8" as {0, 1, 2, 3, 8}; throws a usage Error naming option for a list
// that is not one, or that names a core this process may not run on.
CoreList read_core_list(std::string_view text, const std::string& option);

// {0, 1, 2, 3, 8} as "0-3,8".
std::string core_list_text(const CoreList& cores);

// The cores this process may run on.
CoreList usable_cores();

// Keeps the calling process to the cores of a list as core_list_text writes
// it ("0-3,8"); false, with errno set, when it cannot. Safe between a fork
// and an exec.
bool keep_to_cores(const char* list);

// The first parts sets of size cores each, in order; fewer when the list
// runs out.
std::vector<CoreList> split_cores(const CoreList& cores, std::size_t parts, std::size_t size);

} // namespace arena
