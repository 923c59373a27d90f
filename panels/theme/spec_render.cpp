/*
 * Draws a Spec each frame and turns pointer input on its controls into parameter changes.
 * draw_panel_spec works out the geometry, bundles it with the clipped painter and the accent in a
 * Frame, and passes that to one helper per widget, in list order, so later widgets paint over
 * earlier ones. Knobs and sliders first handle input and then paint the value that the drag
 * returns, so the picture follows the pointer within the same frame. Knobs, sliders and stages
 * whose key has no parameter row are skipped.
 */
#include "theme/spec_render.h"

#include <cmath>
#include <numbers>

#include "widgets/choice.h"
#include "widgets/knob.h"
#include "widgets/palette.h"
#include "widgets/value_text.h"

namespace quelvor::theme {

namespace {

using widgets::round_half_away;

// Built on the stack for one draw call. It holds references to the panel, context and Ui, so it
// must not be kept beyond that call.
struct Frame {
  SpecPanel& panel;
  panel::PanelContext& ctx;
  wx::Ui& gui;
  SpecGeometry geo;
  wx::Painter painter;  // clipped to the design rectangle
  wx::Color accent;
};

// Null when the widget names no picture; callers test the result and fall back to a painted look
// where they have one.
widgets::TextureRef picture(Frame& f, const std::optional<std::string>& name) {
  if (!name) return nullptr;
  return widgets::load_panel_image(f.panel.pictures, f.gui.ctx(), *name);
}

std::string hover_of(std::string_view key, double shown, const ParamDescriptor& row) {
  return std::string(key) + ": " + widgets::format_with_unit(shown, row.unit) + "\n" + std::string(row.description);
}

// Builds a drag mapping that starts from the value at the start of the drag, not from the last one
// shown, so snapping errors do not add up over a long drag. The row is captured by pointer: it
// must not be null and must outlive the mapping.
widgets::KnobMapping value_mapping(const ParamDescriptor* row, std::function<double(double t0, wx::Vec2 travel, bool shift)> t_of) {
  widgets::ValueKind kind = widgets::value_kind_of_unit(row->unit);
  return {[row, kind, t_of](const widgets::KnobDrag& d, wx::Vec2 travel, bool shift) {
    double t0 = panel::to_normalized(*row, d.start_value);
    return widgets::snap_value(kind, panel::from_normalized(*row, t_of(t0, travel, shift)), row->min, row->max);
  }};
}

void draw_knob(Frame& f, const KnobWidget& w) {
  const ParamDescriptor* row = panel::param_row(f.ctx.view, w.param);
  if (!row) return;
  float side = w.size * f.geo.scale;
  wx::Rect sq = f.geo.map(w.x, w.y, w.size, w.size);
  wx::Id id = f.gui.make_id("kqv-knob", "plugin", w.param);
  wx::Response r = f.gui.interact(sq, id, wx::Sense::click_and_drag());
  // Read before the learn and menu call; v below is read again after it, so that the drag starts
  // from whatever value that call leaves behind.
  double vs = panel::param_value(f.ctx.view, w.param);
  widgets::knob_learn_and_menu(f.ctx, f.gui, r, w.param, sq);
  double v = panel::param_value(f.ctx.view, w.param);
  auto mapping = widgets::normalised_mapping(*row, 190.0, 1000.0);
  widgets::KnobFrame k = widgets::run_knob_drag(f.ctx, f.gui, r, id, w.param, v, mapping);
  // Compares with the value from before this frame's input, so a double click on a knob already at
  // its default writes nothing.
  if (r.double_clicked && std::fabs(vs - row->default_value) > 1e-9) panel::set_param(f.ctx, w.param, row->default_value);
  float t = float(panel::to_normalized(*row, k.display));
  wx::Vec2 c = sq.center();
  widgets::TextureRef tex = picture(f, w.image);
  // The picture is a vertical strip with the lowest value on top. With 5 frames and t = 0.5 the
  // frame is round(0.5 * 4) = 2, which shows the strip from 2/5 to 3/5 of its height. With 0 or 1
  // frames the picture is rotated instead.
  if (tex && w.frames >= 2) {
    float n = float(w.frames);
    float frame = float(round_half_away(double(t) * double(w.frames - 1)));
    f.painter.image(tex->id(), sq, 0.0f, {{0, frame / n}, {1, (frame + 1) / n}});
  } else if (tex) {
    float half = side / 2;
    // The shadow sits slightly below the knob. Three stacked translucent discs, each smaller and
    // darker than the one before, give it a soft edge.
    wx::Vec2 sc{c.x, c.y + 0.045f * side};
    f.painter.circle_filled(sc, 1.06f * half, wx::Color::premultiplied(0, 0, 0, 26));
    f.painter.circle_filled(sc, 1.03f * half, wx::Color::premultiplied(0, 0, 0, 34));
    f.painter.circle_filled(sc, 1.00f * half, wx::Color::premultiplied(0, 0, 0, 46));
    wx::Painter gp = f.gui.painter();
    wx::Rect snapped{gp.round_to_pixels(sq.min), gp.round_to_pixels(sq.max)};
    // Turns the picture through 270 degrees in all: t = 0 gives -135, t = 0.5 leaves it upright
    // and t = 1 gives +135.
    gp.image(tex->id(), snapped, (t - 0.5f) * 270.0f * std::numbers::pi_v<float> / 180.0f);
  } else {
    // For a range that spans zero, the origin is where zero falls, such as 0.5 for a linear -12 to
    // 12. Other ranges start at the low end.
    float origin = row->min < 0 && row->max > 0 ? float(panel::to_normalized(*row, 0.0)) : 0.0f;
    widgets::paint_knob(f.painter, c.x, c.y, side, t, origin, parse_hex_colour(w.color, f.accent), k.active);
  }
  // The text keeps a fixed size of 9.5 while the gap follows the panel's ratio, but never below
  // 0.8 * 9 = 7.2, so that a small panel does not push the label into the knob.
  if (w.label)
    f.painter.text({c.x, sq.max.y + 9 * std::max(f.geo.ratio, 0.8f)}, wx::Align2::center_center(), *w.label,
                   {9.5f, wx::Family::proportional}, k.active ? widgets::palette::text : widgets::palette::dim_text);
  f.gui.hover_text(r, hover_of(w.param, k.display, *row));
}

void draw_slider(Frame& f, const SliderWidget& w) {
  const ParamDescriptor* row = panel::param_row(f.ctx.view, w.param);
  if (!row) return;
  wx::Rect rect = f.geo.map(w.x, w.y, w.w, w.h);
  float W = rect.width(), H = rect.height();
  // Decided by the design sizes, so the direction does not depend on the window; a square slider
  // counts as vertical.
  bool vertical = w.w <= w.h;
  // At least 1, because the drag mapping divides by it.
  float L = vertical ? std::max(H, 1.0f) : std::max(W, 1.0f);
  float T = vertical ? W : H;
  wx::Id id = f.gui.make_id("kqv-slider", "plugin", w.param);
  wx::Response r = f.gui.interact(rect, id, wx::Sense::click_and_drag());
  widgets::knob_learn_and_menu(f.ctx, f.gui, r, w.param, rect);
  double v = panel::param_value(f.ctx.view, w.param);
  // Dragging the full track length covers the full range. Screen y grows downwards, hence the
  // minus sign. On a 200 long track, 50 upwards adds 0.25, or 0.05 with Shift.
  auto mapping = value_mapping(row, [vertical, L](double t0, wx::Vec2 travel, bool shift) {
    double d = vertical ? -double(travel.y) : double(travel.x);
    return t0 + (shift ? 0.2 : 1.0) * d / double(L);
  });
  widgets::KnobFrame k = widgets::run_knob_drag(f.ctx, f.gui, r, id, w.param, v, mapping);
  if (r.double_clicked) panel::set_param(f.ctx, w.param, row->default_value);
  float t = float(panel::to_normalized(*row, k.display));
  wx::Color colour = parse_hex_colour(w.color, f.accent);
  // The track is 22% of the slider's cross size but at least 3: a size of 20 gives 4.4, while 10
  // would give 2.2 and is raised to 3.
  float thick = std::max(0.22f * T, 3.0f);
  wx::Vec2 c = rect.center();
  wx::Rect track, fill;
  wx::Vec2 thumb;
  if (vertical) {
    track = {{c.x - thick / 2, rect.min.y}, {c.x + thick / 2, rect.max.y}};
    float y = rect.max.y - t * H;
    fill = {{track.min.x, y}, {track.max.x, rect.max.y}};
    thumb = {c.x, y};
  } else {
    track = {{rect.min.x, c.y - thick / 2}, {rect.max.x, c.y + thick / 2}};
    float x = rect.min.x + t * W;
    fill = {{rect.min.x, track.min.y}, {x, track.max.y}};
    thumb = {x, c.y};
  }
  f.painter.rect_filled(track, wx::CornerRadii::same(2), wx::Color::premultiplied(0, 0, 0, 150));
  f.painter.rect_filled(fill, wx::CornerRadii::same(2), colour);
  if (widgets::TextureRef tex = picture(f, w.thumb)) {
    wx::Vec2 px = f.gui.ctx().texture_size(tex->id()).value_or(wx::Vec2{1, 1});
    float tw = T, th = T * px.x / std::max(px.y, 1.0f);
    f.painter.image(tex->id(), wx::Rect::from_center_size(thumb, {tw, th}));
  } else {
    f.painter.circle(thumb, T / 2, k.active ? wx::Color::white() : widgets::palette::text,
                     {1, wx::Color::premultiplied(0, 0, 0, 160)});
  }
  f.gui.hover_text(r, hover_of(w.param, k.display, *row));
}

void draw_toggle(Frame& f, const ToggleWidget& w) {
  wx::Rect rect = f.geo.map(w.x, w.y, w.w, w.h);
  bool on = panel::param_value(f.ctx.view, w.param) > 0.5;
  wx::Id id = f.gui.make_id("kqv-toggle", "plugin", w.param);
  // The picture is chosen for the current state. If that state has none, the chip is drawn, so a
  // toggle with only an "on" picture shows the chip while off.
  widgets::TextureRef tex = picture(f, on ? w.on : w.off);
  bool clicked;
  if (tex) {
    clicked = f.gui.interact(rect, id, wx::Sense::click_only()).clicked;
    f.painter.image(tex->id(), rect);
  } else {
    clicked = widgets::draw_chip(f.gui, rect, id, w.label.value_or(""), on, f.accent).clicked;
  }
  if (clicked) panel::set_param(f.ctx, w.param, on ? 0.0 : 1.0);
}

void draw_choice(Frame& f, const ChoiceWidget& w) {
  wx::Rect rect = f.geo.map(w.x, w.y, w.w, w.h);
  double v = round_half_away(panel::param_value(f.ctx.view, w.param));
  // NaN and negative values must be caught before the cast, since converting them to an unsigned
  // type is undefined.
  std::size_t current = std::isnan(v) || v < 0 ? 0 : std::size_t(v);
  auto pick = widgets::draw_segmented_choice(f.gui, rect, f.gui.make_id("kqv-choice", "plugin", w.param), w.options,
                                             current, f.accent);
  if (pick) panel::set_param(f.ctx, w.param, double(*pick));
}

// An absent or unknown word means left. In each case y is the top of the text.
wx::Align2 align_of(const std::optional<std::string>& a) {
  if (a && *a == "center") return wx::Align2::center_top();
  if (a && *a == "right") return wx::Align2::right_top();
  return wx::Align2::left_top();
}

void draw_text(Frame& f, float x, float y, float size, const std::optional<std::string>& colour,
               const std::optional<std::string>& align, std::string_view text, wx::Family family) {
  f.painter.text(f.geo.map(x, y), align_of(align), text, {size * f.geo.scale, family},
                 parse_hex_colour(colour, widgets::palette::text));
}

void draw_stages(Frame& f, const StagesWidget& w) {
  const ParamDescriptor* row = panel::param_row(f.ctx.view, w.param);
  // The test for an empty list also keeps n - 1 below from wrapping around.
  if (!row || w.images.empty()) return;
  wx::Rect rect = f.geo.map(w.x, w.y, w.w, w.h);
  double t = std::clamp(panel::to_normalized(*row, panel::param_value(f.ctx.view, w.param)), 0.0, 1.0);
  std::size_t n = w.images.size();
  // Spreads the range over the pictures and blends neighbours. With 3 pictures and t = 0.75, p is
  // 1.5: picture 1 is drawn in full and picture 2 over it with alpha 127.
  float p = float(t * double(n - 1));
  std::size_t i = std::min(std::size_t(std::max(0.0f, std::floor(p))), n - 1);
  float frac = p - std::trunc(p);
  if (auto tex = widgets::load_panel_image(f.panel.pictures, f.gui.ctx(), w.images[i])) f.painter.image(tex->id(), rect);
  // Below 0.004 the overlay's alpha would be about 1 of 255, so the second draw is saved. The last
  // picture has no successor.
  if (frac > 0.004f && i + 1 < n) {
    if (auto next = widgets::load_panel_image(f.panel.pictures, f.gui.ctx(), w.images[i + 1])) {
      // The tint is premultiplied, so all four channels carry the same value: this fades the
      // picture without shifting its colours.
      auto a = uint8_t(std::trunc(std::min(std::max(frac * 255.0f, 0.0f), 255.0f)));
      f.painter.image(next->id(), rect, 0.0f, {{0, 0}, {1, 1}}, wx::Color::premultiplied(a, a, a, a));
    }
  }
}

}  // namespace

// Fits the clamped design into the area with its proportions kept, centred. A 640 x 360 design in
// 1280 x 540 gets min(2, 1.5) = 1.5, so it covers 960 x 540 with 160 free on each side.
SpecGeometry spec_geometry(const Spec& spec, wx::Rect area) {
  SpecGeometry g;
  g.design_w = std::clamp(spec.width, 200.0f, 2400.0f);
  g.design_h = std::clamp(spec.height, 120.0f, 1600.0f);
  g.ratio = std::min(area.width() / g.design_w, area.height() / g.design_h);
  // The floor keeps mapped sizes positive when the area is tiny or empty; the design may then be
  // larger than the area.
  g.scale = std::max(g.ratio, 0.05f);
  g.design = wx::Rect::from_center_size(area.center(), {g.design_w * g.scale, g.design_h * g.scale});
  return g;
}

void draw_panel_spec(SpecPanel& panel, panel::PanelContext& ctx, wx::Ui& gui, wx::Rect area) {
  SpecGeometry geo = spec_geometry(panel.spec, area);
  // The clip keeps what f.painter draws for widgets placed beyond the design's edge from covering
  // the rest of the editor.
  Frame f{panel, ctx, gui, geo, gui.painter().with_clip(geo.design),
          parse_hex_colour(panel.spec.accent, widgets::palette::accent)};
  f.painter.rect_filled(geo.design, {}, parse_hex_colour(panel.spec.color, widgets::palette::background));
  if (auto bg = picture(f, panel.spec.background)) f.painter.image(bg->id(), geo.design);
  for (const Widget& w : panel.spec.widgets) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, KnobWidget>) {
            draw_knob(f, x);
          } else if constexpr (std::is_same_v<T, SliderWidget>) {
            draw_slider(f, x);
          } else if constexpr (std::is_same_v<T, ToggleWidget>) {
            draw_toggle(f, x);
          } else if constexpr (std::is_same_v<T, ChoiceWidget>) {
            draw_choice(f, x);
          } else if constexpr (std::is_same_v<T, LabelWidget>) {
            draw_text(f, x.x, x.y, x.size, x.color, x.align, x.text, wx::Family::proportional);
          } else if constexpr (std::is_same_v<T, ValueWidget>) {
            // Without a row the number is still drawn, only with no unit.
            const ParamDescriptor* row = panel::param_row(ctx.view, x.param);
            draw_text(f, x.x, x.y, x.size, x.color, x.align,
                      widgets::format_with_unit(panel::param_value(ctx.view, x.param), row ? row->unit : ""),
                      wx::Family::monospace);
          } else if constexpr (std::is_same_v<T, ImageWidget>) {
            if (auto tex = widgets::load_panel_image(panel.pictures, gui.ctx(), x.src))
              f.painter.image(tex->id(), geo.map(x.x, x.y, x.w, x.h));
          } else {
            // Takes the one type left, StagesWidget. A new Widget alternative without its own
            // branch would end up here and fail to compile.
            draw_stages(f, x);
          }
        },
        w);
  }
}

}  // namespace quelvor::theme
