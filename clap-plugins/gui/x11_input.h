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
// divided by `scale`). A key press is the editor's while `wants_keyboard` (a
// text field holds the keyboard: keys and text, also keys another client
// hands the window) or while `wanted` (the last frame's wishes, which the
// grabs stand for) holds it, grabbed or handed (a key alone, never text,
// marked as asked for); a release goes where its press went. A key the
// editor holds stays its own until let go: its repeats reach the panels only
// while they still ask for it (a field's while it edits), and the release X's
// repeat sends before each does not end it. Any other key
// the window gets is dropped: no key is ever sent on. Also tracks the window's size, mapping and
// focus in `w`; the focus going to another window while a text field edits
// queues the toolkit's focus-lost event. A press's text is what the window's
// input context composed.
void translate_x_event(X11Window& w, const _XEvent& ev, double scale, bool wants_keyboard,
                       const wx::WantedKeys& wanted, std::vector<wx::InputEvent>& out);

// For each event read, before anything else: a press a key grab took (the
// keyboard waits for the editor meanwhile) ends the grab at once, kept where
// a panel asked for the key (or a text field edits, or it repeats a key the
// editor holds), else replayed to the host's windows. So every other key,
// press and release, goes where X puts it, and a kept key's release reaches
// the panels by follow_keys. True when the press is dropped: given away
// already (the key watch ended its freeze while the main loop read nothing),
// or X's repeat of a key whose press the editor did not take (replayed to
// the host; one handed on is just dropped), which stays the host's until
// it is let go. A press the editor reads belongs to it or to the host, never both.
bool end_grab_of_press(X11Window& w, const _XEvent& ev, bool wants_keyboard, const wx::WantedKeys& wanted);

// First of all: XInput 2's raw key event (the server's record of a key
// pressed or let go on any keyboard, never a repeat), noted for
// end_grab_of_press. True when `ev` was one.
bool read_raw_key(X11Window& w, _XEvent& ev);

// Before end_grab_of_press: a key event of a held code's grab on the root
// window. A repeat's press is read as the editor's own window's (`ev` is
// made to name it) and a repeat's release is dropped; a press no repeat's
// release came before is the key pressed anew after its release went to the
// host: the held key ends for the panels and the press goes where X puts it
// without the editor. True when `ev` is dropped.
bool read_root_key(X11Window& w, _XEvent& ev, std::vector<wx::InputEvent>& out);

// After a frame: grabs the keys the panels want (none while a text field
// holds the keyboard), and the codes of keys a panel took that are still
// down (on the window and on the root window), and selects key events
// only while a field does, so X gives every other key to the host's windows
// itself; a key the editor took that was released elsewhere is released for
// the panels. Raw key events are selected while any press can reach the
// editor (first, so each such press has its raw press before it).
void follow_keys(X11Window& w, bool wants_keyboard, const wx::WantedKeys& wanted, std::vector<wx::InputEvent>& out);

// The editor takes the keyboard when a text field starts to edit; at all
// other times the focus goes back to the host's window. A field whose
// window lost the focus to another window has ended its edit (the focus
// event translate_x_event queues), so the focus is never taken back; only a
// focus a press of the editor's moved within its top-level is taken back (a
// wheel turn is no press).
void follow_focus(X11Window& w, bool wants_keyboard);
// Gives the keyboard to the window that held it when the field took it, if
// that is still shown (PointerRoot: the keyboard follows the pointer again),
// else to the editor's parent.
void give_focus_back(X11Window& w);

// The scalar value an X keysym types, 0 for none.
std::uint32_t keysym_code_point(unsigned long keysym);
wx::Key map_keysym(unsigned long keysym);

}  // namespace quelvor::gui
