#pragma once
// The synth page's summary of the effect rack: the effects that are on, in
// signal order, with dry/wet knobs for the first four; a click opens the rack.
// [main-thread] UI thread only, once per frame.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "wx/wx.h"

namespace quelvor::panel {

// The kinds that are on, ordered by their chain position (ties in kind order).
std::vector<std::size_t> vasp_fx_chain_on(const ParamView& view);
// The (kind, mix row) of the first `limit` effects of the chain that have a mix row.
std::vector<std::pair<std::size_t, std::size_t>> vasp_fx_mix_rows(std::span<const std::size_t> chain, std::size_t limit);

void draw_vasp_effects_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                            wx::Rect rect, const CommandContext& panel);

}  // namespace quelvor::panel
