#pragma once
// The synth page's source card: a strip of sixteen modulation-source tabs
// (click to select, drag onto a knob to connect), the "Mod page" button and
// the selected source edited in place. [main-thread] UI thread only.
#include <cstddef>

#include "commands/command_context.h"
#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "wx/wx.h"

namespace quelvor::panel {

// The source the strip shows: the stored one unless none or the amp envelope
// is stored; then the first of env 2-4 and LFO 1-4 with a route, else LFO 1.
std::size_t vasp_strip_source(const VaspPanelMemory& memory, const LiveModState& live) noexcept;
// The explanation of a playing source (empty for sources without one).
std::string_view vasp_source_description(std::size_t source) noexcept;

void draw_vasp_source_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                           wx::Rect rect, const CommandContext& panel);

}  // namespace quelvor::panel
