#pragma once
// The modulation page's list of every active route of the sound: source (and
// via source), destination, amount and live movement; a click on a route
// opens its source. [main-thread] UI thread only, once per frame.
#include <cstddef>

#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "wx/wx.h"

namespace quelvor::panel {

inline constexpr float k_connection_row_pitch = 40.0f;

// The live position of a route's amount bar: amount times the levels of its
// source and via source (a route without via counts its via level as 1).
float vasp_route_live_amount(const ModRow& route, const LiveModState& live) noexcept;
// The text naming a route's source: "LFO 1", or "LFO 1 × Env 2" with a via source.
std::string vasp_route_source_text(const ModRow& route);

// selected: the source open in the middle column (source 1 when none is).
void draw_vasp_connections_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                                wx::Rect rect, std::size_t selected);

}  // namespace quelvor::panel
