#pragma once
// MIDI learn for a control a panel draws itself: the learn pulse while its
// parameter waits for a controller, the standard right-click menu, and the
// chosen action applied in the same frame. [main-thread]
#include <string_view>

#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::widgets {

void midi_learn_popup(panel::PanelContext& ctx, wx::Ui& ui, const wx::Response& control, std::string_view key);

}  // namespace quelvor::widgets
