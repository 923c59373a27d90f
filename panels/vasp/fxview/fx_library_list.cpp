/*
 * Builds the add-effect menu from the effect families, checking each entry against the current
 * chain, so that effects already in it are ticked and disabled and a click on another hands its
 * index back to the caller.
 */
#include "vasp/fxview/fx_library_list.h"

#include <algorithm>

#include "vasp/fxview/fx_chain.h"
#include "wx/editor_look.h"

namespace quelvor::panel {

namespace {

// An empty chain matches nothing, which leaves the whole library available.
bool in_chain(std::span<const std::uint64_t> chain, std::size_t fx) {
    return std::find(chain.begin(), chain.end(), static_cast<std::uint64_t>(fx)) != chain.end();
}

}  // namespace

std::string vasp_fx_library_label(std::size_t fx, std::span<const std::uint64_t> chain) {
    std::string label(vasp_fx_name(fx));
    if (in_chain(chain, fx)) label += "   \u2713";
    return label;
}

void draw_vasp_fx_library_list(const wx::Ui& ui, std::span<const std::uint64_t> chain,
                               std::optional<std::uint64_t>& picked) {
    ui.allocate({190.0f, 0.0f});  // the list's least width
    for (const VaspFxFamily& family : vasp_fx_families()) {
        ui.menu_label(family.name, family.colour, wx::text_styles.small.size);
        for (std::size_t i = 0; i < family.count; ++i) {
            const std::size_t fx = family.kinds[i];
            // A ticked entry is already in the chain: it has nothing to tell.
            const bool available = !in_chain(chain, fx);
            // Availability is tested again after the button, so a ticked effect can never reach
            // picked; without a click, picked keeps its value.
            if (ui.menu_button(vasp_fx_library_label(fx, chain), available ? vasp_fx_description(fx) : std::string_view{},
                               available) &&
                available)
                picked = fx;
        }
        ui.allocate({0.0f, 4.0f});
    }
}

}  // namespace quelvor::panel
