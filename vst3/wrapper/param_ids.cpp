/*
 * Maps CLAP parameter ids to shown ids and records the first clash, which callers must check
 * before use.
 */
#include "param_ids.h"

#include <unordered_set>

namespace quelvor::vst3 {

ShownIds map_param_ids(std::span<const std::uint32_t> clap_ids) {
    ShownIds out;
    out.ids.reserve(clap_ids.size());
    std::unordered_set<std::uint32_t> taken;
    taken.reserve(clap_ids.size());
    for (std::uint32_t id : clap_ids) {
        std::uint32_t shown = shown_param_id(id);
        // Only the first collision is kept: ids 5 and 0x80000005 both show as 5, giving index 1.
        if (out.collision == ShownIds::npos && (is_midi_param(shown) || !taken.insert(shown).second))
            out.collision = out.ids.size();
        out.ids.push_back(shown);
    }
    return out;
}

}  // namespace quelvor::vst3
