#pragma once
// The key row of the dynamics panels: the KEY caption, the external-sidechain
// toggle and, for detector panels, the range, listen and key-filter controls.
// [main-thread]
#include <optional>
#include <string>

#include "param/geometry.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

inline constexpr wx::Color k_key_colour = wx::Color::hex(0xa98be6);

void draw_sidechain_controls(PanelContext& ctx, const wx::Ui& ui, const Rect& row,
                             const std::optional<std::string>& source, bool detector_controls);

}  // namespace quelvor::panel
