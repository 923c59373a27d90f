#pragma once
// The list of what one modulation source moves: a row per route with the
// destination's name, its depth as a bar dragged across (the slot's amount
// parameter, one host gesture per drag), its via source and a remove button;
// the add chip and a dropped source open the destination picker.
// [main-thread] UI thread only, once per frame.
#include <cstddef>
#include <string>
#include <vector>

#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "wx/wx.h"

namespace quelvor::panel {

// The routes whose source is `source`, in slot order.
std::vector<ModRow> vasp_routes_of(const LiveModState& live, std::size_t source);
// The card's heading for a card `width` wide.
std::string vasp_destinations_heading(std::size_t source, std::size_t count, float width);
// The depth a drag reaches: the pointer's travel across the bar (pixels) over
// its width sweeps 2 (0.4 with Shift).
double vasp_amount_drag_value(double start, float travel, float bar_width, bool shift) noexcept;
// Row pitch and overflow of n routes in a content rectangle of height h.
struct VaspDestinationRows {
    float pitch = 34.0f;
    float overflow = 0.0f;
};
VaspDestinationRows vasp_destination_rows(std::size_t n, float content_height) noexcept;
// The via choices: "× nothing", then every source's name in id order.
const std::vector<std::string>& vasp_via_options();

void draw_vasp_mod_destinations(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                                wx::Rect rect, std::size_t source);

}  // namespace quelvor::panel
