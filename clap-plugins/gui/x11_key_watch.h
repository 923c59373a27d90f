#pragma once
// A press that one of the editor's key grabs takes freezes the keyboard of
// every program on the display until the editor reads it, and the editor
// reads only when its host's main loop lets it. A thread of the editor's
// own watches the connection: once the main loop has read nothing for
// k_freeze_bound_ms, it ends the freeze of a grabbed press still unread,
// replaying the press to the windows X would give it to without the editor
// (a repeat of a key a panel holds is kept instead, and reaches no one), and
// marks it given away, so that the main loop drops it when it reads it.
//
// Everything but the thread runs on the main thread; the thread holds the
// display (XLockDisplay) while it uses the connection.
#include <array>
#include <bitset>
#include <cstdint>

struct _XDisplay;

namespace quelvor::gui {

class KeyWatch;

inline constexpr int k_freeze_bound_ms = 80;  // under 0.1 s with the thread's own latency

// Null where Xlib was built without threads (the freeze then lasts until the
// main loop reads the press, as without the watch).
// `root`: the root window, whose grabs of held keys count as the window's.
KeyWatch* start_key_watch(_XDisplay* display, unsigned long window, unsigned long root);
// Ends the thread and waits for it; null is fine.
void stop_key_watch(_XDisplay* display, KeyWatch* watch);

// The main loop has read everything in the queue (checked: a press that
// came meanwhile still counts as unread).
void watch_read(KeyWatch* watch);
// The window selects key presses (a text field holds the keyboard): a press
// a stale grab took is then the field's, and its freeze just ends.
void watch_presses_selected(KeyWatch* watch, bool selected);
// The key codes a panel took by a grab and that are still down: their
// repeats stay the panel's.
void watch_held(KeyWatch* watch, const std::bitset<256>& held);
// Whether the grabbed press at server time `time` was given away: the main
// loop drops it. A press newer than the last given away forgets it.
bool given_away(KeyWatch* watch, unsigned long time);
// The keysyms the press of `code` at server time `time` was typed with,
// where the key's map had changed while the editor was open (a typing tool
// maps a spare key for each character and back): false where it had not, or
// where they are unknown.
bool keysyms_at_press(KeyWatch* watch, unsigned long time, unsigned code, std::array<unsigned long, 4>& keysyms);

}  // namespace quelvor::gui
