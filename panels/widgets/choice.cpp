/*
 * Draws small controls in immediate mode: a control registers its rectangle for input, picks
 * colours from the resulting state and paints at once. The chip and the segmented choices do both
 * steps themselves, while the toggle button paints from a response the caller already has.
 * Selection is passed in and clicks are passed back, so a pick shows as selected once the caller
 * hands in the new value.
 */
#include "widgets/choice.h"

#include <algorithm>

#include "widgets/paint.h"
#include "widgets/palette.h"

namespace quelvor::widgets {

// Derives a selected control's colours from one accent: fill and outline mix it into the neutral
// palette with weights 0.3 and 0.65, and the label mixes it with white.
AccentShades accent_shades(wx::Color a) {
  return {mix_colour(palette::control_fill, a, 0.3f), mix_colour(palette::outline, a, 0.65f),
          mix_colour(a, wx::Color::white(), 0.35f)};
}

// Text follows the height between limits of 9 and 11: a chip 18 high gets 10.08, one 22 high would
// get 12.3 and is held at 11.
float chip_font_size(float h) { return std::min(11.0f, std::max(9.0f, 0.56f * h)); }
float button_font_size(float h) { return std::min(11.0f, std::max(9.0f, 0.62f * h)); }

wx::Response draw_chip(wx::Ui& ui, wx::Rect r, wx::Id id, std::string_view label, bool on, wx::Color accent) {
  // Comes before the painting because the fill and text depend on hovered.
  wx::Response resp = ui.interact(r, id, wx::Sense::click_only());
  AccentShades s = accent_shades(accent);
  wx::Painter p = ui.painter();
  // Being on takes precedence over hovering, so a lit chip does not change under the pointer.
  wx::Color fill = on ? s.fill : resp.hovered ? palette::hovered_fill : palette::control_fill;
  p.rect(r, wx::CornerRadii::same(3), fill, {1, on ? s.outline : palette::outline});
  wx::Color text = on ? s.label : resp.hovered ? palette::text : palette::dim_text;
  p.text(r.center(), wx::Align2::center_center(), label, {chip_font_size(r.height()), wx::Family::proportional}, text);
  return resp;
}

namespace {

// Shared by both public versions, which differ only in report_current. Returns nothing when no
// reportable cell was clicked.
std::optional<std::size_t> segmented_choice(wx::Ui& ui, wx::Rect r, wx::Id id, std::span<const std::string> labels,
                                            std::size_t current, wx::Color accent, bool report_current) {
  wx::Painter p = ui.painter();
  p.rect_filled(r, wx::CornerRadii::same(3), wx::Color::hex(0x121315));
  size_t n = labels.size();
  // The minimum of 1 avoids dividing by zero for an empty list, which then draws just the
  // background and outline. Three labels in a width of 120 give cells of 40.
  float w = r.width() / float(std::max<size_t>(n, 1));
  AccentShades s = accent_shades(accent);
  float font = chip_font_size(r.height());
  std::optional<std::size_t> picked;
  for (size_t i = 0; i < n; ++i) {
    wx::Rect cell{{r.min.x + float(i) * w, r.min.y}, {r.min.x + float(i) * w + w, r.max.y}};
    // The cell's index is mixed into the caller's id so that the cells are told apart.
    wx::Response c = ui.interact(cell, wx::Ui::combine(id, uint64_t(i)), wx::Sense::click_only());
    wx::Rect inset = cell.shrink(1);
    wx::Color text;
    // A current index past the last label highlights nothing, and a click on any cell is then
    // reported.
    if (i == current) {
      p.rect(inset, wx::CornerRadii::same(2), s.fill, {1, s.outline});
      text = s.label;
    } else if (c.hovered) {
      p.rect_filled(inset, wx::CornerRadii::same(2), palette::control_fill);
      text = palette::text;
    } else {
      text = palette::dim_text;
    }
    p.text({cell.min.x + w / 2, (r.min.y + r.max.y) / 2}, wx::Align2::center_center(), labels[i],
           {font, wx::Family::proportional}, text);
    if (c.clicked && (report_current || i != current)) picked = i;
  }
  // Drawn after the cells so that their fills do not cover the frame.
  p.rect_stroke(r, wx::CornerRadii::same(3), {1, palette::outline});
  return picked;
}

}  // namespace

std::optional<std::size_t> draw_segmented_choice(wx::Ui& ui, wx::Rect r, wx::Id id, std::span<const std::string> labels,
                                                 std::size_t current, wx::Color accent) {
  return segmented_choice(ui, r, id, labels, current, accent, false);
}

std::optional<std::size_t> draw_segmented_choice_any(wx::Ui& ui, wx::Rect r, wx::Id id,
                                                     std::span<const std::string> labels, std::size_t current,
                                                     wx::Color accent) {
  return segmented_choice(ui, r, id, labels, current, accent, true);
}

void paint_toggle_button(wx::Ui& ui, wx::Rect r, const wx::Response& resp, std::string_view label, bool selected,
                         wx::Color colour) {
  wx::Color base = resp.hovered ? palette::hovered_fill : palette::control_fill;
  wx::Color fill;
  // Pressing is tested first, so a held button darkens whether or not it is selected or hovered.
  if (resp.held) {
    fill = mix_colour(selected ? colour : base, wx::Color::black(), 0.2f);
  } else if (selected) {
    fill = resp.hovered ? mix_colour(colour, wx::Color::white(), 0.12f) : colour;
  } else {
    fill = base;
  }
  wx::Painter p = ui.painter();
  p.rect_filled(r, wx::CornerRadii::same(2), fill);
  // A selected button is marked by its full colour and has no outline.
  if (!selected) p.rect_stroke(r, wx::CornerRadii::same(2), {1, palette::outline});
  if (resp.has_focus) {
    // The ring lies outside the grown rectangle: 1.5 to 3 points outside the edge.
    p.rect_stroke(r.expand(3.0f), wx::CornerRadii::same(4 + 1.5f), {1.5f, wx::Color::premultiplied(0xaa, 0x7c, 0x34, 191)});
  }
  // Dark text on the selected colour, also while the button is held.
  wx::Color text = selected ? wx::Color::hex(0x17140e) : resp.hovered ? palette::text : palette::dim_text;
  p.text(r.center(), wx::Align2::center_center(), label, {button_font_size(r.height()), wx::Family::proportional}, text);
}

}  // namespace quelvor::widgets
