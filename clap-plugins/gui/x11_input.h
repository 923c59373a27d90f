#pragma once
// X events to toolkit input. [main-thread]
#include <cstdint>
#include <string>
#include <vector>

#include "wx/types.h"
#include "typed_text.h"
#include "x11_window.h"

namespace quelvor::gui {

// Appends the toolkit events for one X event of the editor window (positions
// divided by `scale`); key and text events while `wants_keyboard`, and otherwise
// only the key events of `is_panel_shortcut_key` keys.
// Also tracks the window's size, mapping and focus in `w`.
void translate_x_event(X11Window& w, const _XEvent& ev, double scale, bool wants_keyboard,
                       std::vector<wx::InputEvent>& out);

// The editor holds the keyboard only while a text field is edited; at all
// other times the focus goes back to the host's window.
void follow_focus(X11Window& w, bool wants_keyboard);

// The scalar value an X keysym types, 0 for none.
std::uint32_t keysym_code_point(unsigned long keysym);
wx::Key map_keysym(unsigned long keysym);
// Keys a panel reads while no text field is edited: B (the mix reference's A/B),
// Delete and Backspace (the EQ's band), Escape (pickers, pop-ups, the preset
// browser) and the browser's Up, Down, Page Up, Page Down and Enter.
bool is_panel_shortcut_key(wx::Key k);

}  // namespace quelvor::gui
