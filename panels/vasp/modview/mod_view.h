#pragma once
// The modulation page: every source of the synth in the SOURCES list (click
// to select, drag onto a knob to connect), the selected source's card with
// the list of where it goes below it, every connection of the sound on wide
// pages, and the destination picker over them while it is open. The page
// keeps its selection and scroll offsets in the panel memory.
// [main-thread] UI thread only, once per frame.
#include <cstddef>

#include "commands/command_context.h"
#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "wx/wx.h"

namespace quelvor::panel {

// The first source in list order that feeds a route (vias do not count), else the amp envelope.
std::size_t vasp_default_mod_source(const LiveModState& live) noexcept;

struct VaspModLayout {
    bool compact = false;
    wx::Rect sources;
    wx::Rect card;
    std::optional<wx::Rect> destinations;  // none when 50 px or less
    std::optional<wx::Rect> connections;   // wide pages only
    wx::Rect picker;
};
// routes: how many routes leave the selected source.
VaspModLayout vasp_mod_layout(wx::Rect page, std::size_t routes) noexcept;

void draw_vasp_mod_view(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                        wx::Rect page, const CommandContext& panel);

}  // namespace quelvor::panel
