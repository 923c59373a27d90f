#pragma once
// The signal chain strip across the top of the effect rack page: the chain's
// effects as cards between an IN and an OUT jack, an ADD EFFECT tile with the
// library menu, bypass, remove, open, and reordering by dragging (cards of
// the strip or effects dragged in from the page's library shelf). It reports
// only through the panel memory, parameter writes and order commands.
// [main-thread] UI thread only, once per frame from the rack page.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vasp/fxview/fx_chain.h"
#include "vasp/vasp_panel.h"

namespace quelvor::panel {

// Card slots of a strip: where card i of n stands, and the drop index of a pointer x.
struct VaspStripSlots {
    float xs = 0.0f, xe = 0.0f, w = 0.0f, gap = 0.0f;
    float x(std::size_t i) const { return xs + float(i) * (w + gap); }
};
VaspStripSlots vasp_strip_slots(wx::Rect content, std::size_t slots, bool compact);
std::size_t vasp_strip_drop_index(const VaspStripSlots& s, std::size_t displayed, float pointer_x);

// The first of an effect's own rows whose key ends in "_mix", if any.
std::optional<std::size_t> vasp_fx_mix_row(std::size_t fx);

void draw_vasp_signal_chain(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, double clock, bool animate,
                            wx::Rect rect, std::uint64_t scope, const VaspRackOrder& rack,
                            std::span<const std::size_t> chain, std::optional<int> open, bool compact, bool wide);

}  // namespace quelvor::panel
