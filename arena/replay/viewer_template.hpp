#pragma once

// The replay viewer's page, built into the arena.

#include <string_view>

namespace arena {

// The viewer page, embedded when the arena is built; a small stand-in page when
// the viewer was not there at build time.
std::string_view viewer_template();

} // namespace arena
