#pragma once

// The arena's environment, read from any thread. The arena never changes its
// environment (scripts/tidy refuses setenv, putenv, unsetenv and clearenv in
// it; a bot's environment is handed to its program whole), so a read races
// with no writer, and the text it returns stays valid for the whole run.

#include <cstdlib>

namespace arena {

// The value of the variable; null when it is not set.
inline const char* environment_value(const char* name) {
    return std::getenv(name); // NOLINT(concurrency-mt-unsafe): see above
}

} // namespace arena
