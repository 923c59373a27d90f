#pragma once
// The editor window's two modal operations, called at fixed points: the
// native file dialog, from the tick after a frame when a panel asked for one,
// and the drag of files out of the window, on the first mouse move after a
// panel offered them. Both run their own message loop on this thread, and no
// frame of the thread runs meanwhile. By default they are the system's
// (com_file_dialog.h, ole_drag_drop.h); tests put stand-ins in their place.
// An entry left null answers a dialog "cancelled" and drops a drag-out.
// [main-thread]
#include <optional>
#include <string>
#include <vector>

#include "param/panel_jobs.h"

struct HWND__;

namespace quelvor::gui {

struct ShellHooks {
    // The picked path (UTF-8), none when the user cancelled, or why no dialog could be shown.
    DialogAnswer (*pick_file)(HWND__* window, const panel::FileDialogRequest& request) = nullptr;
    void (*drag_out)(HWND__* window, const std::vector<std::string>& paths) = nullptr;
};

// The system's dialog and drag loop.
ShellHooks system_shell_hooks();
// [main-thread] Set before editors open.
void set_shell_hooks(const ShellHooks& hooks);
const ShellHooks& shell_hooks();

}  // namespace quelvor::gui
