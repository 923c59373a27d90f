/*
 * Looks up every key before writing any value, and otherwise builds a second map on the side and
 * swaps it in once complete.
 */
#include "dsp/common/assign_param_map.h"

#include <algorithm>
#include <vector>

namespace quelvor {

void assign_param_map(ParamMap& map, std::span<const ParamPair> pairs) {
    if (map.size() == pairs.size()) {
        bool same = true;
        for (const ParamPair& p : pairs)
            if (map.find(p.first) == map.end()) {
                same = false;
                break;
            }
        if (same) {
            for (const ParamPair& p : pairs) map.find(p.first)->second = p.second;
            return;
        }
    }
    std::vector<ParamPair> sorted(pairs.begin(), pairs.end());
    // Stable, so pairs with equal keys keep their order and the last wins: a=1 then a=2 leaves 2.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ParamPair& a, const ParamPair& b) { return a.first < b.first; });
    ParamMap next;
    for (const ParamPair& p : sorted) next.insert_or_assign(std::string(p.first), p.second);
    map.swap(next);
}

}  // namespace quelvor
