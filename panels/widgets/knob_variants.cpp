/*
 * Draws the knob forms and the graph handle, and turns vertical drags on them into parameter
 * values. The draw functions share one order: hit-test the control, run the learn menu, read the
 * parameter, build a KnobMapping for this knob's drag feel, hand it to run_knob_drag, then paint
 * the knob's position from the frame that comes back. The mappings work from the value at the
 * start of the drag and the travel, so snapping to a step or grid doesn't feed back into the next
 * result. Nothing is kept here between calls; a control is recognised again by its id, built from
 * a prefix, an origin and the parameter key.
 */
#include "widgets/knob_variants.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "param/labels.h"
#include "widgets/palette.h"

namespace quelvor::widgets {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr wx::Color dimmed = wx::Color::hex(0x6e757f);

std::string source_of(const CommandContext& snap) { return snap.origin; }

// A key absent from the snapshot gives the fallback, so a caller can't tell it from a stored value
// equal to the fallback.
double snapshot_value(const CommandContext& snap, std::string_view key, double fallback) {
  auto it = snap.params.find(std::string(key));
  return it == snap.params.end() ? fallback : it->second;
}

// Linear scan that needs no sorted input. The strict comparison keeps the earlier entry on a tie:
// for {1, 2, 4} and 3 the answer is index 1. An empty span also answers 0, so callers must rule it
// out before indexing.
size_t nearest_index(std::span<const double> values, double v) {
  size_t best = 0;
  double d = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < values.size(); ++i) {
    double e = std::fabs(values[i] - v);
    if (e < d) {
      d = e;
      best = i;
    }
  }
  return best;
}

// Maps a value to a 0..1 knob position and is the inverse of scale_value; the two must change
// together, or a knob would jump when a drag starts. On the logarithmic scale with a range of 20
// to 20000, 200 sits at log(10) / log(1000), a third of the way. On the square-root scale with 0
// to 100, 25 sits at 0.5.
double scale_pos(std::uint8_t scale, double min, double max, double v) {
  double range = max - min;
  v = std::clamp(v, min, max);
  // A logarithm needs a positive minimum, so a range that starts at or below zero falls through to
  // the linear formula, here and in scale_value alike.
  if (scale == 1 && min > 0) return std::log(v / min) / std::log(max / min);
  // The floor on the range avoids 0 / 0 when min equals max; the position is then 0.
  if (scale == 2) return std::sqrt((v - min) / std::max(range, 1e-12));
  return (v - min) / std::max(range, 1e-12);
}
double scale_value(std::uint8_t scale, double min, double max, double t) {
  // Travel past either end of the knob is cut off here, so the result stays within the range
  // before it is snapped.
  t = std::clamp(t, 0.0, 1.0);
  if (scale == 1 && min > 0) return min * std::pow(max / min, t);
  if (scale == 2) return min + (max - min) * t * t;
  return min + (max - min) * t;
}

wx::Rect square(float cx, float cy, float size) { return {{cx - size / 2, cy - size / 2}, {cx + size / 2, cy + size / 2}}; }

}  // namespace

void reset_to_default(panel::PanelContext& ctx, std::string_view key, double def) {
  json::Value obj = json::Value::object();
  // JSON has no number for infinity or NaN, hence the separate null branch.
  if (std::isfinite(def)) {
    obj[std::string(key)] = def;
  } else {
    obj[std::string(key)] = nullptr;
  }
  panel::apply_params_json(ctx, obj);
}

void draw_effect_knob(panel::PanelContext& ctx, wx::Ui& ui, float cx, float cy, float size, const CommandContext& snap,
                      std::string_view key, std::string_view label, wx::Color colour, std::uint8_t scale,
                      const ValueTextFn& value_text, bool large) {
  const ParamDescriptor* row = panel::param_row(ctx.view, key);
  if (!row) return;
  wx::Id id = ui.make_id("sknob", source_of(snap), key);
  wx::Rect rect = square(cx, cy, size);
  wx::Response r = ui.interact(rect, id, wx::Sense::click_and_drag());
  knob_learn_and_menu(ctx, ui, r, key, rect);
  double v = panel::param_value(ctx.view, key);
  ValueKind kind = value_kind_of_unit(row->unit);
  KnobMapping mapping{[row, kind, scale, large](const KnobDrag& d, wx::Vec2 travel, bool shift) {
    // Screen y grows downwards, so an upward drag has a negative dy and raises the value. D is the
    // travel in points that covers the whole range: on a small linear knob from 0 to 100, starting
    // at 50 and moving up 19 points gives 0.5 + 19 / 190 = 0.6, or 60 before snapping. Shift makes
    // the same movement much finer.
    float dy = travel.y;
    double D = shift ? 1000.0 : large ? 230.0 : 190.0;
    double t = scale_pos(scale, row->min, row->max, d.start_value) - double(dy) / D;
    return snap_value(kind, scale_value(scale, row->min, row->max, t), row->min, row->max);
  }};
  KnobFrame f = run_knob_drag(ctx, ui, r, id, key, v, mapping);
  // The default is compared with the snapshot's value, not with the one just read. A key the
  // snapshot lacks counts as already at its default, so no write is made for it.
  if (r.double_clicked && std::fabs(row->default_value - snapshot_value(snap, key, row->default_value)) > 1e-9)
    reset_to_default(ctx, key, row->default_value);
  float pos = float(scale_pos(scale, row->min, row->max, f.display));
  // A range that crosses zero fills its arc from the position of zero instead of from the left
  // end. For -12 to 12 on the linear scale that is 0.5; on the square-root scale it is about 0.71.
  float origin = row->min < 0 && 0 < row->max ? float(scale_pos(scale, row->min, row->max, 0.0)) : 0.0f;
  wx::Painter p = ui.painter();
  paint_knob(p, cx, cy, size, pos, origin, colour, f.active);
  float bottom = cy + size / 2;
  // An empty value_text falls back to the text for the parameter's unit.
  std::string vt = value_text ? value_text(f.display) : value_text_for_unit(f.display, row->unit);
  if (large) {
    p.text({cx, bottom + 10}, wx::Align2::center_center(), label, {9.5f, wx::Family::proportional}, palette::text, 0.9f);
    p.text({cx, bottom + 24}, wx::Align2::center_center(), vt, {11, wx::Family::monospace},
           f.active ? palette::highlight : mix_colour(colour, wx::Color::white(), 0.55f));
  } else {
    p.text({cx, bottom + 9}, wx::Align2::center_center(), label, {9.5f, wx::Family::proportional},
           f.active ? palette::text : palette::dim_text, 0.9f);
    p.text({cx, bottom + 21}, wx::Align2::center_center(), vt, {9.5f, wx::Family::monospace},
           f.active ? palette::highlight : palette::text);
  }
  ui.hover_text(r, std::string(row->description) + "\n" + std::string(knob_tooltip_tail_no_learn));
}

void draw_note_knob(panel::PanelContext& ctx, wx::Ui& ui, float cx, float cy, float size, const CommandContext& snap,
                    std::string_view key, std::string_view label, std::span<const double> values, wx::Color colour) {
  const ParamDescriptor* row = panel::param_row(ctx.view, key);
  // An empty list must stop here: values.size() - 1 would wrap round, and the mapping would index
  // an entry that doesn't exist.
  if (!row || values.empty()) return;
  wx::Id id = ui.make_id("nknob", source_of(snap), key);
  wx::Rect rect = square(cx, cy, size);
  wx::Response r = ui.interact(rect, id, wx::Sense::click_and_drag());
  knob_learn_and_menu(ctx, ui, r, key, rect);
  double v = panel::param_value(ctx.view, key);
  ValueKind kind = value_kind_of_unit(row->unit);
  // The span is captured as a view, so the caller's array must stay alive for as long as the
  // mapping is used.
  KnobMapping mapping{[row, kind, values](const KnobDrag& d, wx::Vec2 travel, bool shift) {
    float dy = travel.y;
    double S = shift ? 60.0 : 16.0;
    double i0 = double(nearest_index(values, d.start_value));
    // Steps count in list entries, not in value: from index 3, moving up 36 points gives 3 + 36 /
    // 16 = 5.25, so index 5. Clamping before the cast keeps a negative result from becoming a huge
    // size_t.
    double i = std::clamp(round_half_away(i0 - double(dy) / S), 0.0, double(values.size() - 1));
    return snap_value(kind, values[size_t(i)], row->min, row->max);
  }};
  KnobFrame f = run_knob_drag(ctx, ui, r, id, key, v, mapping);
  // Entries are spread evenly round the knob whatever their values, so index 2 of 5 sits at 0.5.
  // The divisor is at least 1, which puts a single-entry list at position 0.
  float pos = float(nearest_index(values, f.display)) / float(std::max<size_t>(values.size() - 1, 1));
  wx::Painter p = ui.painter();
  paint_knob(p, cx, cy, size, pos, 0.0f, colour, f.active);
  float bottom = cy + size / 2;
  p.text({cx, bottom + 10}, wx::Align2::center_center(), label, {9.5f, wx::Family::proportional}, palette::text, 0.9f);
  p.text({cx, bottom + 24}, wx::Align2::center_center(), panel::sync_label(f.display), {11, wx::Family::monospace},
         f.active ? palette::highlight : mix_colour(colour, wx::Color::white(), 0.55f));
  ui.hover_text(r, std::string(row->description) + "\nDrag up/down to step through the note values");
}

void draw_stepped_knob(panel::PanelContext& ctx, wx::Ui& ui, float cx, float cy, float size, const CommandContext& snap,
                       std::string_view key, std::string_view label, std::span<const double> table, wx::Color colour) {
  if (table.empty()) return;
  const ParamDescriptor* row = panel::param_row(ctx.view, key);
  // Without a descriptor the bounds are infinite, so the clamp in the mapping lets table entries
  // through unchanged and the knob still works.
  double min = row ? row->min : -std::numeric_limits<double>::infinity();
  double max = row ? row->max : std::numeric_limits<double>::infinity();
  wx::Id id = ui.make_id("sknob", source_of(snap), key);
  wx::Rect rect = square(cx, cy, size);
  wx::Response r = ui.interact(rect, id, wx::Sense::click_and_drag());
  knob_learn_and_menu(ctx, ui, r, key, rect);
  double v = panel::param_value(ctx.view, key);
  // The table's exact lengths are written (on the 0.01 grid the shorter
  // slices would be lost), clamped to the range.
  KnobMapping mapping{[table, min, max](const KnobDrag& d, wx::Vec2 travel, bool shift) {
    float dy = travel.y;
    double S = shift ? 60.0 : 22.0;
    double i0 = double(nearest_index(table, d.start_value));
    double i = std::clamp(round_half_away(i0 - double(dy) / S), 0.0, double(table.size() - 1));
    return std::clamp(table[size_t(i)], min, max);
  }};
  KnobFrame f = run_knob_drag(ctx, ui, r, id, key, v, mapping);
  float pos = float(nearest_index(table, f.display)) / float(std::max<size_t>(table.size() - 1, 1));
  wx::Painter p = ui.painter();
  paint_knob(p, cx, cy, size, pos, 0.0f, colour, f.active);
  float bottom = cy + size / 2;
  p.text({cx, bottom + 9}, wx::Align2::center_center(), label, {9.5f, wx::Family::proportional},
         f.active ? palette::text : palette::dim_text, 0.9f);
  p.text({cx, bottom + 22}, wx::Align2::center_center(), panel::bars_label(f.display), {9.5f, wx::Family::monospace},
         f.active ? palette::highlight : palette::text);
  // The tooltip comes from the builtin's own descriptor instead of row. When the builtin or the
  // key isn't found there, the knob has no tooltip.
  const BuiltinDescriptor* b = find_builtin(snap.builtin);
  if (b && param_index(*b, key) >= 0)
    ui.hover_text(r, std::string(b->params[size_t(param_index(*b, key))].description) + "\nDrag up/down to step");
}

float draw_hero_knob(panel::PanelContext& ctx, wx::Ui& ui, wx::Rect area, float size, const CommandContext& snap,
                     std::string_view key, std::string_view label, wx::Color colour,
                     const std::function<std::string(double)>& format) {
  // The printed value is read before the drag is handled, whereas the arc further down uses the
  // value run_knob_drag returns.
  double stored = panel::param_value(ctx.view, key);
  float mid = (area.min.x + area.max.x) / 2;
  wx::Painter p = ui.painter();
  p.text({mid, area.min.y + 10}, wx::Align2::center_center(), label, {9.5f, wx::Family::proportional}, dimmed, 0.9f);
  p.text({mid, area.min.y + 30}, wx::Align2::center_center(), format ? format(stored) : fixed(stored, 2),
         {size <= 60 ? 14.0f : 18.0f, wx::Family::monospace}, palette::text);
  float bottom = area.min.y + 46 + size;
  wx::Id id = ui.make_id("hero", source_of(snap), key);
  float cy = area.min.y + 46 + size / 2;
  wx::Rect rect = square(mid, cy, size);
  const BuiltinDescriptor* b = find_builtin(snap.builtin);
  int ix = b ? param_index(*b, key) : -1;
  // Label, value and the returned edge don't depend on the descriptor, so the caller's layout
  // stays the same when the key is unknown; only the knob itself is left out. With area.min.y at
  // 100 and size 60, the centre is at 176 and the edge at 206.
  if (ix < 0) return bottom;
  const ParamDescriptor* row = &b->params[size_t(ix)];
  wx::Response r = ui.interact(rect, id, wx::Sense::click_and_drag());
  knob_learn_and_menu(ctx, ui, r, key, rect);
  double v = panel::param_value(ctx.view, key);
  KnobMapping mapping = normalised_mapping(*row, 260.0, 1200.0);
  KnobFrame f = run_knob_drag(ctx, ui, r, id, key, v, mapping);
  // Unlike the effect knob, this one writes the default on a double click even if the parameter
  // already holds it.
  if (r.double_clicked) reset_to_default(ctx, key, row->default_value);
  float pos = float(panel::to_normalized(*row, f.display));
  float origin = row->min < 0 && 0 < row->max ? float(panel::to_normalized(*row, 0.0)) : 0.0f;
  paint_knob(p, mid, cy, size, pos, origin, colour, f.active);
  ui.hover_text(r, std::string(row->description) + "\n" + std::string(knob_tooltip_tail_no_learn));
  return bottom;
}

void draw_amp_face_knob(panel::PanelContext& ctx, wx::Ui& ui, float cx, float cy, float size, std::string_view key,
                        std::string_view label) {
  const ParamDescriptor* row = panel::param_row(ctx.view, key);
  if (!row) return;
  wx::Id id = ui.make_id("dv_knob", "plugin", key);
  wx::Rect rect = square(cx, cy, size);
  wx::Response r = ui.interact(rect, id, wx::Sense::click_and_drag());
  knob_learn_and_menu(ctx, ui, r, key, rect);
  double v_first = panel::param_value(ctx.view, key);
  double v = panel::param_value(ctx.view, key);
  KnobMapping mapping = normalised_mapping(*row, 190.0, 1000.0);
  KnobFrame f = run_knob_drag(ctx, ui, r, id, key, v, mapping);
  // The comparison uses the value read before run_knob_drag, so a double click on a knob already
  // at its default writes nothing.
  if (r.double_clicked && std::fabs(row->default_value - v_first) > 1e-9) reset_to_default(ctx, key, row->default_value);
  float R = size / 2, rr = R - 2;
  // The sweep is 270 degrees with the gap at the bottom. As y grows downwards, t = 0 points to the
  // lower left (135 degrees), 0.5 straight up and 1 to the lower right (405 degrees).
  auto angle = [](float t) { return 3 * pi / 4 + 1.5f * pi * t; };
  wx::Painter p = ui.painter();
  std::vector<wx::Vec2> track(60);
  for (int i = 0; i < 60; ++i) {
    // Sixty points make 59 segments; dividing by 59 puts the last point exactly on the end of the
    // sweep.
    float th = angle(float(i) / 59.0f);
    track[size_t(i)] = {cx + rr * std::cos(th), cy + rr * std::sin(th)};
  }
  p.polyline(track, {1, f.active ? wx::Color::hex(0x2a2f37) : wx::Color::hex(0x22262d)});
  float t = float(panel::to_normalized(*row, f.display));
  float t0 = row->min < 0 && 0 < row->max ? float(panel::to_normalized(*row, 0.0)) : 0.0f;
  // The ends are sorted so that a value below the origin still gives a0 <= a1. With t0 at 0.5 and
  // t at 0.25 the arc runs from 202.5 to 270 degrees.
  float a0 = angle(std::clamp(std::min(t0, t), 0.0f, 1.0f)), a1 = angle(std::clamp(std::max(t0, t), 0.0f, 1.0f));
  // An arc shorter than about 0.3 % of the sweep is left out, so a value at its origin shows just
  // the dot and the pointer.
  if (a1 - a0 > 0.015f) {
    // Segments span at most 0.08 radians to keep the curve smooth; a full sweep takes 59 of them.
    int n = std::max(int(std::ceil((a1 - a0) / 0.08f)), 2);
    std::vector<wx::Vec2> arc(size_t(n) + 1);
    for (int j = 0; j <= n; ++j) {
      float th = a0 + (a1 - a0) * float(j) / float(n);
      arc[size_t(j)] = {cx + rr * std::cos(th), cy + rr * std::sin(th)};
    }
    // The wide, nearly transparent stroke goes down first and the thin opaque one over it, which
    // gives the glow.
    p.polyline(arc, {4, wx::Color::from_unmultiplied(0x9c, 0xe6, 0xee, 17)});
    p.polyline(arc, {1.5f, wx::Color::hex(0x9ce6ee)});
  }
  float th = angle(std::clamp(t, 0.0f, 1.0f));
  wx::Vec2 u{std::cos(th), std::sin(th)};
  p.circle_filled({cx + rr * u.x, cy + rr * u.y}, f.active ? 3.2f : 2.4f, f.active ? palette::highlight : wx::Color::hex(0x9ce6ee));
  p.line_segment({cx + 0.18f * rr * u.x, cy + 0.18f * rr * u.y}, {cx + 0.62f * rr * u.x, cy + 0.62f * rr * u.y},
                 {1, f.active ? wx::Color::hex(0xe4e9ee) : wx::Color::hex(0x585f69)});
  // Being active wins over the rest; otherwise a brighter value text marks a parameter that
  // differs from its default.
  wx::Color vc = f.active ? palette::highlight
                 : std::fabs(f.display - row->default_value) > 1e-6 ? wx::Color::hex(0xe4e9ee)
                                                                    : wx::Color::hex(0x8b939d);
  p.text({cx, cy + R + 9}, wx::Align2::center_center(), value_text_for_unit(f.display, row->unit),
         {9.5f, wx::Family::monospace}, vc);
  p.text({cx, cy + R + 23}, wx::Align2::center_center(), label, {8.8f, wx::Family::proportional},
         f.active ? wx::Color::hex(0x8b939d) : wx::Color::hex(0x585f69), 1.6f);
  ui.hover_text(r, std::string(row->description) + "\n" + std::string(knob_tooltip_tail_no_learn));
}

// Evaluates each section's transfer function on the unit circle, with the leading denominator
// coefficient taken as 1. The imaginary parts are summed with their sign flipped, which squaring
// makes harmless. A default Biquad adds 0 dB, and one with only b0 = 2 adds 10 * log10(4), about 6
// dB.
float curve_level_db(const std::array<Biquad, 4>& sections, float sample_rate, float f) {
  // Frequencies are held just below half the sample rate, at 23520 Hz for 48000, so a wider graph
  // axis doesn't read the mirrored part of the response.
  float w = 2 * pi * std::min(f, 0.49f * sample_rate) / sample_rate;
  float total = 0;
  for (const Biquad& s : sections) {
    float nr = s.b0 + s.b1 * std::cos(w) + s.b2 * std::cos(2 * w), ni = s.b1 * std::sin(w) + s.b2 * std::sin(2 * w);
    float dr = 1 + s.a1 * std::cos(w) + s.a2 * std::cos(2 * w), di = s.a1 * std::sin(w) + s.a2 * std::sin(2 * w);
    float n2 = nr * nr + ni * ni, d2 = dr * dr + di * di;
    // The floors prevent a division by zero and the logarithm of zero; a section's level bottoms
    // out at -200 dB.
    total += 10 * std::log10(std::max(n2 / std::max(d2, 1e-20f), 1e-20f));
  }
  return total;
}

void draw_curve_handle(panel::PanelContext& ctx, wx::Ui& ui, const CommandContext& snap, std::string_view key,
                       const CurveHandle& h) {
  const ParamDescriptor* row = panel::param_row(ctx.view, key);
  float x = h.axis.x_of(h.freq);
  float level = curve_level_db(h.sections, h.sample_rate, h.freq);
  // The handle follows the curve up to 2 dB beyond the graph's range and then stops. With centre_y
  // 100, range_db 18 and 4 points per dB, +6 dB lands at y = 76, and +30 dB is held at +20, y =
  // 20.
  float y = h.centre_y - std::clamp(level, -(h.range_db + 2), h.range_db + 2) * h.points_per_db;
  wx::Id id = ui.make_id("cgrab", source_of(snap), key);
  // Clicks are sensed too, or the right-click menu would never open on the handle.
  wx::Response r = ui.interact({{x - 9, y - 9}, {x + 9, y + 9}}, id, wx::Sense::click_and_drag());
  knob_learn_and_menu(ctx, ui, r, key, {{x - 9, y - 9}, {x + 9, y + 9}});
  double v = panel::param_value(ctx.view, key);
  // Points of travel per unit of the parameter. With 4 points per dB and a drag_factor of 1,
  // moving up 20 points adds 5, or 1.25 with shift. A direction of -1 reverses this, so moving
  // down raises the parameter.
  double per_point = double(h.points_per_db) * double(h.drag_factor) * double(h.direction);
  KnobMapping mapping{[row, per_point](const KnobDrag& d, wx::Vec2 travel, bool shift) {
    float dy = travel.y;
    double nv = d.start_value - double(dy) / per_point * (shift ? 0.25 : 1.0);
    // With no descriptor there is no range or unit to snap to, so the value is just rounded to the
    // 0.01 grid.
    if (!row) return round_half_away(nv / 0.01) * 0.01;
    return snap_value(value_kind_of_unit(row->unit), nv, row->min, row->max);
  }};
  KnobFrame f = run_knob_drag(ctx, ui, r, id, key, v, mapping);
  bool hot = r.hovered || f.dragging;
  if (hot) ui.set_cursor(wx::CursorIcon::resize_ns);
  wx::Painter p = ui.painter();
  float radius = hot ? 6.5f : 5.5f;
  p.circle({x, y}, radius, palette::well, {2, hot ? palette::highlight : h.colour});
  // The sign shown comes from direction, not from display_value. Amounts that would print as 0.0
  // become a plain 0 without a sign.
  std::string text = std::fabs(h.display_value) < 0.05f
                         ? std::string(h.label) + " 0"
                         : std::string(h.label) + " " + (h.direction > 0 ? "+" : "\u2212") + fixed(h.display_value, 1);
  // Keeps the text's centre 34 points inside the graph. On a graph narrower than 68 points the
  // limits cross and the right-hand one wins; std::clamp would be undefined there.
  float tx = std::min(std::max(x, h.axis.rect.min.x + 34), h.axis.rect.max.x - 34);
  float ty = h.direction < 0 ? y + 15 : y - 15;
  p.text({tx, ty}, wx::Align2::center_center(), text, {9.5f, wx::Family::proportional}, hot ? palette::highlight : h.colour,
         0.9f);
}

}  // namespace quelvor::widgets
