#pragma once
// A button whose click opens a popup and whose next click closes it.
// [main-thread] UI thread only, inside the frame.
#include "wx/wx.h"

namespace quelvor::widgets {

// Call every frame with the button's response, before the popup is shown.
void toggle_popup(const wx::Ui& ui, wx::Id popup, const wx::Response& button);

}  // namespace quelvor::widgets
