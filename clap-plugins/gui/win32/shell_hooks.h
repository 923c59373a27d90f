#pragma once
// What the Windows shell adds to the editor window beyond WM_DROPFILES: the
// native file dialog, an OLE drop target with its marks while a drag hovers,
// and drags of files out of the window. The window calls these at fixed
// points; each entry may be null:
//   - `attached` once the window is live (frames run), `detaching` before
//     it goes (its user data is already cleared, no frame runs any more);
//   - `pick_file` from the tick after a frame, when a panel asked for a
//     dialog; it runs modally, and no frame of this thread runs meanwhile.
//     Without it the request is answered "cancelled";
//   - `drag_out` on the first mouse move after a panel offered files; also
//     modal. Without it the offer is dropped.
// [main-thread]
#include <optional>
#include <string>
#include <vector>

#include "param/panel_jobs.h"

struct HWND__;

namespace quelvor::gui {

struct EditorState;

struct ShellHooks {
    void (*attached)(HWND__* window, EditorState& state) = nullptr;
    void (*detaching)(HWND__* window, EditorState& state) = nullptr;
    // The picked path (UTF-8), or none when the user cancelled.
    std::optional<std::string> (*pick_file)(HWND__* window, const panel::FileDialogRequest& request) = nullptr;
    void (*drag_out)(HWND__* window, const std::vector<std::string>& paths) = nullptr;
};

// [main-thread] Set once, before editors open (the module's entry).
void set_shell_hooks(const ShellHooks& hooks);
const ShellHooks& shell_hooks();

}  // namespace quelvor::gui
