#pragma once
// The modulation page's card of the selected source, in one of four forms:
// an envelope (tabs, the curve editor, eight knobs), an LFO (tabs, the shape
// strip, the LFO picture or step editor, its knobs, sync and switches), a
// macro (one large knob and what it moves) or a playing gesture (a live meter
// and what it is). [main-thread] UI thread only, once per frame.
#include <cstddef>
#include <string>

#include "commands/command_context.h"
#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "wx/wx.h"

namespace quelvor::panel {

// The envelope and LFO cards' subtitle: where the source goes, or "NOT ROUTED YET".
std::string vasp_source_card_subtitle(const LiveModState& live, std::size_t source);
// The macro card's sentence for a macro with n routes.
std::string vasp_macro_card_text(std::size_t n);
// The envelope knob sizes of an inner height h: the five stage knobs and the three curve knobs.
std::pair<float, float> vasp_env_card_knob_sizes(float h) noexcept;

// source: the selected source (1-22); a tab click selects another one.
void draw_vasp_mod_source_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                               wx::Rect rect, const CommandContext& panel, std::size_t source);

}  // namespace quelvor::panel
