#pragma once
// The synth page: the whole voice in signal order. Sources on top (three
// oscillators, sub and noise), then filter, amplifier and effects, then the
// macros and one modulation source at a time. The page keeps no state; it
// asks the panel root for view changes and the wavetable chooser through the
// panel memory. [main-thread] UI thread only, once per frame.
#include <array>

#include "commands/command_context.h"
#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct VaspSynthGrid {
    float top = 0, bottom = 0;  // row heights t and b
    std::array<wx::Rect, 3> osc;
    wx::Rect sub, noise;
    wx::Rect filter, amp, effects;
    wx::Rect macros, source, destinations;
};
VaspSynthGrid vasp_synth_grid(wx::Rect page) noexcept;

// The sources row, the filter, amplifier and effects row and their connectors.
void draw_vasp_synth_cards(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                           wx::Rect page, const CommandContext& panel);
// The bottom row's macros card: four knobs captioned with what they drive.
void draw_vasp_macros_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                           wx::Rect rect, const CommandContext& panel);
// The page: the cards above, the macros card, the source card and the
// destinations of its source, and the destination picker over it all while open.
void draw_vasp_synth_page(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                          wx::Rect page, const CommandContext& panel);

}  // namespace quelvor::panel
