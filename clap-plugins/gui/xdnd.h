#pragma once
// Files dropped onto the editor through the XDND protocol (version 5): the
// source's "text/uri-list" becomes the state's dropped-file list and a
// pointer position at the drop point. [main-thread]
#include <string>
#include <string_view>
#include <vector>

#include "editor.h"

namespace quelvor::gui {

// True when the event belonged to a drop (it is then fully handled).
bool handle_xdnd_event(X11Window& w, const _XEvent& ev, EditorState& state, double scale);

// Runs a drag of the files out of the window (XDND source, copy only) until
// the left button is released or Esc is pressed; files that no longer exist
// are left out, and with none left nothing happens. Runs its own event loop
// on the editor's connection, so no frame runs meanwhile. True when a target
// took the drop.
bool drag_files_out(X11Window& w, const std::vector<std::string>& paths);
// The "text/uri-list" body of the paths that exist, CRLF after each.
std::string uri_list_of_existing(const std::vector<std::string>& paths);

// The local paths of a "text/uri-list" body: file URIs with an empty or
// "localhost" host, percent-decoded; comments and other schemes skipped.
std::vector<std::string> paths_from_uri_list(std::string_view body);
// A path as a file URI ("file://" + percent-encoded path).
std::string file_uri(std::string_view path);

}  // namespace quelvor::gui
