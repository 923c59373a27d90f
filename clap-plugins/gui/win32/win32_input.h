#pragma once
// Window messages to toolkit input: the pure part of the window procedure,
// free of the system's headers so that it can be tested on its own.
#include <cstdint>
#include <string>

#include "wx/types.h"
#include "wx/wx.h"

namespace quelvor::gui {

// The toolkit key of a virtual key; none for keys the editor leaves alone.
wx::Key map_virtual_key(unsigned virtual_key);
// A mouse message's client position (signed low and high words of lParam)
// divided by the window's scale.
wx::Vec2 message_point(std::intptr_t lparam, double scale);
// A wheel message's delta in lines: vertical up positive, a tilt to the
// right scrolls by -1 across (wParam's signed high word / 120).
wx::Vec2 wheel_lines(std::uintptr_t wparam, bool horizontal);
// The text of one WM_CHAR: a UTF-16 unit, or with the high surrogate that
// came before it (kept in `high` until its low half comes), the character
// beyond U+FFFF the two make. Empty for a high surrogate, a half without its
// other half and control characters.
std::string char_message_text(std::uintptr_t wparam, std::uint16_t& high);
// The system cursor (resource number of an IDC_ cursor) for a toolkit cursor;
// the arrow for every kind without its own.
unsigned cursor_resource(wx::CursorIcon icon);

}  // namespace quelvor::gui
