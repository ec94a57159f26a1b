#include "result/result.hpp"

namespace arena {

std::vector<int> ranks_of(const std::vector<int>& scores) {
    std::vector<int> ranks(scores.size(), 1);
    for (std::size_t p = 0; p < scores.size(); ++p) {
        for (int other : scores) {
            if (other > scores[p]) {
                ++ranks[p];
            }
        }
    }
    return ranks;
}

} // namespace arena
