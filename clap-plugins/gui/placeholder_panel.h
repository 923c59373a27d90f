#pragma once
// TEMPORARY: the panel drawn until the panel switch joins the editor. One
// bar per host parameter, dragged horizontally with host gestures, so the
// window, input, gesture and painting paths can be exercised end to end.
#include "editor.h"

namespace quelvor::gui {

// [main-thread] True when a parameter was written.
bool draw_placeholder_panel(wx::Ui& root, EditorState& state, clap::PluginInstance& inst, wx::Color background,
                            wx::Color text);

}  // namespace quelvor::gui
