/*
 * Lists effect ids for the rack, chain entries first with repeats kept, then the full-order
 * entries the chain lacks.
 */
#include "vasp/fxview/fx_order.h"

#include <algorithm>

#include "dsp/vasp/presets/display_text.h"

namespace quelvor::panel {

std::vector<std::string> vasp_fx_display_order(std::span<const std::size_t> chain, std::span<const std::size_t> full_order) {
    const auto ids = vasp_fx_unit_ids();
    std::vector<std::string> out;
    // An index past the id table gives an empty string, so its slot stays in the list.
    auto id_of = [&](std::size_t k) { return std::string(k < ids.size() ? ids[k] : std::string_view()); };
    for (std::size_t k : chain) out.push_back(id_of(k));
    for (std::size_t k : full_order)
        if (std::find(chain.begin(), chain.end(), k) == chain.end()) out.push_back(id_of(k));
    return out;
}

}  // namespace quelvor::panel
