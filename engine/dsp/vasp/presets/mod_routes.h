#pragma once
// Modulation routes of a patch by name. Slot n is the four rows mod<n>_src,
// mod<n>_dst, mod<n>_amt and mod<n>_via; one slot serves each source and
// destination pair, and a new route takes the lowest free slot.
// [thread-safe] Work on the caller's patch.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "dsp/vasp/presets/patch_values.h"

namespace quelvor {

// One active route: a source, a known destination and a non-zero amount.
struct ModRow {
    std::size_t slot = 0;         // 0-31
    std::size_t source = 0;       // 1-22
    std::size_t destination = 0;  // the destination's row
    double amount = 0.0;
    std::size_t via = 0;  // 0 for none
};

// The slot number (1-32) that now holds or held the route, 0 when there was
// nothing to do, or the reason it was refused (nothing written then).
Result<std::size_t> set_vasp_mod_route(VaspPatch& patch, std::string_view source, std::string_view destination,
                                       double amount, std::optional<std::string_view> via);

// The active slots in slot order.
std::vector<ModRow> active_mod_rows(const VaspPatch& patch);

// Slot index 0-31 back to its defaults.
void clear_vasp_mod_slot(VaspPatch& patch, std::size_t slot);

}  // namespace quelvor
