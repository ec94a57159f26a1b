#pragma once

// Near misses: which of a few names a mistyped word was most likely meant to
// be, for the "did you mean …?" of a bot, a command or a file.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arena {

// The number of single-letter insertions, deletions, replacements and swaps of
// neighbours that turn a into b, letter case aside.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The name nearest to word, when it is at most two such typos away (one for a
// word of two or three letters, where two would make anything a near miss); the
// first of equally near names. Nothing when no name is that near.
std::optional<std::string> nearest_name(std::string_view word,
                                        const std::vector<std::string>& names);

} // namespace arena
