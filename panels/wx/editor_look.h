#pragma once
// The editor's fonts and look, installed once per editor before its first
// frame: the text styles, the palette on the toolkit's own menus, popups and
// text fields, and the interaction timings.
#include "wx/fonts.h"
#include "wx/wx.h"

namespace quelvor::wx {

struct TextStyles {
  FontId heading{15.0f, Family::proportional};
  FontId body{12.0f, Family::proportional};
  FontId button{11.5f, Family::proportional};
  FontId small{10.0f, Family::proportional};
  FontId monospace{11.0f, Family::monospace};
};

inline constexpr TextStyles text_styles{};

// Fonts from the search list (a missing file is left out) and the look.
void apply_editor_look(Context& ctx, const FontData& fonts);
inline void apply_editor_look(Context& ctx) { apply_editor_look(ctx, load_system_fonts()); }

}  // namespace quelvor::wx
