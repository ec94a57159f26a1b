// Near misses of names: an edit distance that counts swapped neighbours as one
// typo, and the nearest of a list.
#include "util/near_names.hpp"

#include <algorithm>
#include <cctype>

namespace arena {

// Finds the name closest to a mistyped word. edit_distance fills a table in which d[i][j] is the
// cost of turning the first i letters of a into the first j of b, each cell built from shorter
// prefixes. nearest_name runs it against each name and keeps the smallest result within a limit
// set by the word's length.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    };
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapped neighbours cost 1 instead of two replacements, so "paly" is 1 away from
            // "play". The bounds keep i - 2 and j - 2 from wrapping below zero.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::optional<std::string> nearest_name(std::string_view word,
                                        const std::vector<std::string>& names) {
    const std::size_t most = std::min<std::size_t>(2, word.size() / 2);
    std::optional<std::string> best;
    // Starting one past the limit lets the strict comparison below enforce the limit and also keep
    // the first of equally near names.
    std::size_t best_distance = most + 1;
    for (const std::string& name : names) {
        const std::size_t distance = edit_distance(word, name);
        if (distance < best_distance) {
            best = name;
            best_distance = distance;
        }
    }
    return best;
}

} // namespace arena
