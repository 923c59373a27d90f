/*
 * Hands the fonts to the context, then writes the palette, spacing, shadows and timings into the
 * context's own style through a reference, so a field not assigned here keeps the value it had.
 */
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
  // Tied to the body text style, so menu lines are 12 points high until min_interact_size raises a
  // row to 20.
  s.menu_font_size = text_styles.body.size;
  s.selection_fill = Color::hex(0x5a4828);
  s.field_fill = Color::hex(0x121315);
  s.active_fill = Color::hex(0x444a52);
  s.faint_fill = Color::hex(0x202327);
  s.item_spacing = {6.0f, 4.0f};
  s.button_padding = {8.0f, 3.0f};
  s.window_margin = 8.0f;
  s.menu_margin = 5.0f;
  s.window_rounding = 5.0f;
  s.widget_rounding = 3.0f;
  s.scroll_bar_width = 7.0f;
  s.selection_stroke = {1.0f, Color::hex(0xe3a545)};
  s.hyperlink = Color::hex(0xe3a545);
  s.warning = Color::hex(0xd9b83c);
  s.error = Color::hex(0xe06a5e);
  s.window_shadow = {{0.0f, 6.0f}, 18.0f, 0.0f, Color::premultiplied(0, 0, 0, 140)};
  s.popup_shadow = {{0.0f, 4.0f}, 12.0f, 0.0f, Color::premultiplied(0, 0, 0, 110)};
  s.min_interact_size = {28.0f, 20.0f};
  // Seconds: about five frames at 60 a second.
  s.animation_time = 0.08;
}

}  // namespace quelvor::wx
