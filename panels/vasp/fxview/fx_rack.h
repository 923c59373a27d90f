#pragma once
// The effect rack page of the wavetable synth panel (its FX view): the
// signal chain strip, the LIBRARY shelf of all 17 effects, the editor card
// of the open effect with its controls, graph and handles, and the OUTPUT
// AND VOICE card. It keeps no chain: each frame works it out from the
// parameters and the kept list, and every change is a parameter write or an
// order command. [main-thread] UI thread only, once per frame of the FX view.
#include <optional>
#include <span>
#include <string>

#include "commands/command_context.h"
#include "vasp/fxview/fx_chain.h"
#include "vasp/vasp_panel.h"

namespace quelvor::panel {

struct VaspRackLayout {
    bool compact = false, wide = false, library = false;
    wx::Rect strip;
    std::optional<wx::Rect> shelf, editor, output;  // none below a strip that leaves under 60 points
};
VaspRackLayout vasp_fx_rack_layout(wx::Rect area);

// The open effect for this frame: the stored one when it still applies, else
// the first of the chain, else none. -1 (the output page) only when not wide.
std::optional<int> vasp_fx_resolve_open(std::optional<int> stored, std::span<const std::size_t> chain, bool wide);

// The effect's switch-row and knob rows (from its third row on), by kind.
struct VaspFxControls {
    std::vector<std::size_t> knobs, switches;
};
VaspFxControls vasp_fx_controls(std::size_t fx);

// The editor card's position text ("2 OF 3 IN THE CHAIN").
std::string vasp_fx_position_text(std::size_t position, std::size_t count);

void draw_vasp_fx_rack(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live,
                       wx::Rect area, const CommandContext& command);

}  // namespace quelvor::panel
