#pragma once
// One editor frame: toolkit input, the panel pass, gestures, host flush and
// painting. [main-thread]
#include "editor.h"

namespace quelvor::gui {

// The four colours of a panel kind's frame and footer (opaque, 8-bit); the
// background also clears the window.
panel::PanelColours panel_colours(panel::PanelKind kind);
// The same for a built-in: a community layout's own colour replaces the background.
panel::PanelColours panel_colours_for(std::string_view builtin_id, panel::PanelKind kind);

// Fonts and look for a new editor's toolkit.
void setup_toolkit(EditorState& state, clap::PluginInstance& inst);

// `width` and `height` are the client size in logical pixels.
void run_frame(Editor& ed, float width, float height, float scale);

// While the window is not shown: the key presses and text read for the next
// frame are dropped (their releases stay), so nothing typed before a hide
// acts when the editor is shown again.
void forget_unshown_keys(std::vector<wx::InputEvent>& input);

#if !defined(_WIN32)
PointerShape cursor_shape(wx::CursorIcon icon);
#endif

}  // namespace quelvor::gui
