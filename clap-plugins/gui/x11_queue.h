#pragma once
// Looking through Xlib's event queue without taking anything. [any thread
// that holds the display, or the main thread]
#include <X11/Xlib.h>

namespace quelvor::gui {

// Calls `look` with each event in Xlib's queue, taking none.
template <class Look>
void look_at_queue(Display* d, Look look) {
    XEvent ev;
    (void)XCheckIfEvent(
        d, &ev,
        [](Display*, XEvent* e, XPointer arg) -> Bool {
            (*reinterpret_cast<Look*>(arg))(*e);
            return False;
        },
        reinterpret_cast<XPointer>(&look));
}

}  // namespace quelvor::gui
