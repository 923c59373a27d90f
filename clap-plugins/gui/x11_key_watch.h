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
// display (XLockDisplay) while it uses the connection. What the watch learns
// as Xlib reads the server's events has a lock of its own: Xlib reads them on
// whichever thread waits for a reply, and one waiting when the other thread
// takes the display goes on reading regardless.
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
// How a press was typed where its key's map changes while the editor is
// open (a typing tool maps a spare key for each character and back before
// the editor reads the press). [main thread]
struct PressTyped {
    std::uint32_t generation = 0;  // the changes of the key's map read before the press
    bool known = false;            // the key's map then was fetched
    unsigned long keysym = 0;      // known: the keysym X gives for the press's state
    unsigned consumed = 0;         // known: the modifiers that picked its level
};
// The press of `code` at server time `time`, in `state` (the group in use
// included): false where the watch did not see it. Each press is asked for
// once, as it is read: two presses of one key in one millisecond are told
// apart by their order.
bool press_typed(KeyWatch* watch, unsigned long time, unsigned code, unsigned state, PressTyped& typed);
// Whether no change of the key's map has been read since the press of
// `generation`: Xlib's map is then the one it was typed with.
bool map_unchanged_since(KeyWatch* watch, unsigned code, std::uint32_t generation);

}  // namespace quelvor::gui
