#pragma once
// The synth page's filter card: two filter tabs with their lamps, the shown
// filter's type, the routing and balance of the pair, the response graph of
// both and six knobs. [main-thread] UI thread only, once per frame.
#include "commands/command_context.h"
#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "wx/wx.h"

namespace quelvor::panel {

// Knob diameters from the content height: large, small.
std::pair<float, float> vasp_filter_knob_sizes(float content_height) noexcept;
// The balance a drag reaches: 150 px up sweeps the range (600 px with Shift), on a 0.01 grid.
double vasp_balance_drag_value(double start, float dy, bool shift) noexcept;

void draw_vasp_filter_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                           wx::Rect rect, const CommandContext& panel);

}  // namespace quelvor::panel
