#pragma once
// Files dropped onto the editor through the XDND protocol (version 5): the
// source's "text/uri-list" becomes the state's dropped-file list and a
// pointer position at the drop point. [main-thread]
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor.h"

namespace quelvor::gui {

// True when the event belonged to a drop (it is then fully handled).
bool handle_xdnd_event(X11Window& w, const _XEvent& ev, EditorState& state, double scale);

// A drag of files out of the window (XDND source, copy only). It runs on a
// thread of its own with a connection of its own, which holds the pointer
// and the keyboard and serves the file list: the host's thread stays free,
// so a drop target in the host itself (on that thread) can read the list
// and answer, at any point of its own handling. [main-thread] for the calls.
struct DragOut;

// Starts a drag of the paths that exist (none: null, nothing happens). The
// press that started it must still hold the pointer: the editor's own grab
// is let go here so that the drag's connection can take it.
DragOut* start_drag_out(X11Window& w, const std::vector<std::string>& paths);
// The user's part is over: the button was let go or Escape pressed (the
// toolkit is told of the release then).
bool drag_out_let_go(const DragOut& drag);
// The drag has ended altogether: grabs released, the target served.
bool drag_out_over(const DragOut& drag);
// Ends the drag now wherever it is (a target still hovered over is told
// it left; one still reading the list gets no more), waits for its thread
// and frees it. Null is fine.
void end_drag_out(DragOut* drag);

// The cursors a drag shows while held: where the target under the pointer
// last said it takes the files, and where it refused or there is none. The
// desktop theme's, the core cursor font's where the theme has none; 0 for
// one that could not be made. Made on `c`, which owns them.
struct DragCursors {
    std::uint32_t copy = 0, refused = 0;
};
DragCursors load_drag_cursors(xcb_connection_t* c, xcb_screen_t* screen);

// The "text/uri-list" body of the paths that exist, CRLF after each.
std::string uri_list_of_existing(const std::vector<std::string>& paths);

// The local paths of a "text/uri-list" body: file URIs with an empty or
// "localhost" host, percent-decoded; comments and other schemes skipped.
std::vector<std::string> paths_from_uri_list(std::string_view body);
// A path as a file URI ("file://" + percent-encoded path).
std::string file_uri(std::string_view path);

}  // namespace quelvor::gui
