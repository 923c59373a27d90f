#pragma once
// One editor frame: toolkit input, the panel pass, gestures, host flush and
// painting. [main-thread]
#include "editor.h"

namespace quelvor::gui {

// The four colours a panel kind's frame and footer use (opaque, 8-bit).
struct PanelColours {
    wx::Color background, divider, text, hover;
};
PanelColours panel_colours(int kind);

// Fonts and look for a new editor's toolkit.
void setup_toolkit(EditorState& state, clap::PluginInstance& inst);

// `width` and `height` are the client size in logical pixels.
void run_frame(Editor& ed, float width, float height, float scale);

PointerShape cursor_shape(wx::CursorIcon icon);

}  // namespace quelvor::gui
