#include "wx/editor_look.h"

namespace quelvor::wx {

void apply_editor_look(Context& ctx, const FontData& fonts) {
  ctx.set_fonts(fonts);
  Style& s = ctx.style();
  s.tooltip_delay = 0.45;
  s.tooltip_fill = Color::hex(0x202327);
  s.tooltip_text = Color::hex(0xd9dce1);
  s.menu_fill = Color::hex(0x202327);      // windows and menus
  s.menu_text = Color::hex(0xd9dce1);      // the text colour override
  s.menu_dim_text = Color::hex(0x9aa0a9);
  s.menu_hover = Color::hex(0x363b42);     // hovered widgets
  s.menu_outline = Color::hex(0x3a3f46);   // window stroke
  s.menu_font_size = text_styles.body.size;
}

}  // namespace quelvor::wx
