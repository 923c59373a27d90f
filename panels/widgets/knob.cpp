/*
 * Draws a rotary parameter knob and turns pointer drags into parameter writes. In a frame
 * draw_param_knob takes the input first, runs the learn menu, then run_knob_drag, and paints the
 * dial from the value these leave. A drag spans many frames, so its state sits in a KnobDrag
 * record in the toolkit's memory under the widget id: created when the drag starts, marked
 * released after a changed value is sent, and removed once the parameter reads back that value or
 * half a second has passed. A KnobMapping decides how travel becomes a value, which keeps the drag
 * logic independent of the scale.
 */
#include "widgets/knob.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "param/midi_learn.h"
#include "widgets/paint.h"
#include "widgets/palette.h"

namespace quelvor::widgets {

namespace {
constexpr float pi = std::numbers::pi_v<float>;
// Angles are in radians with y pointing down: t = 0 is at lower left (135 degrees), 0.5 straight
// up (270) and 1 at lower right (405).
float knob_angle(float t) { return 3.0f * pi / 4.0f + 1.5f * pi * t; }
}  // namespace

void paint_knob(const wx::Painter& p, float cx, float cy, float s, float pos, float origin, wx::Color colour,
                bool active) {
  float w = std::clamp(0.075f * s, 2.0f, 3.5f);
  // Keeps the stroke's outer edge half a point inside the size box: s = 40 gives w = 3 and r = 18.
  float r = s / 2 - w / 2 - 0.5f;
  std::vector<wx::Vec2> track(54);
  for (int i = 0; i < 54; ++i) {
    float th = 3.0f * pi / 4.0f + 1.5f * pi * float(i) / 53.0f;
    track[size_t(i)] = {cx + r * std::cos(th), cy + r * std::sin(th)};
  }
  p.polyline(track, {w, palette::track_edge});
  p.polyline(track, {w - 1, palette::knob_track});

  // The arc runs between origin and pos in either order, so a value below the origin fills
  // backwards from it.
  float lo = std::clamp(std::min(pos, origin), 0.0f, 1.0f);
  float hi = std::clamp(std::max(pos, origin), 0.0f, 1.0f);
  float span = knob_angle(hi) - knob_angle(lo);
  // Below about 0.3 % of the sweep a tick at the origin takes the place of the arc. A full sweep
  // of 4.712 is cut into 53 steps of at most 0.09, as fine as the track.
  if (span > 0.015f) {
    int n = std::max(2, int(std::ceil(span / 0.09f)));
    std::vector<wx::Vec2> arc(size_t(n) + 1);
    for (int j = 0; j <= n; ++j) {
      float th = knob_angle(lo) + span * float(j) / float(n);
      arc[size_t(j)] = {cx + r * std::cos(th), cy + r * std::sin(th)};
    }
    wx::Color c = active ? mix_colour(colour, wx::Color::white(), 0.18f) : wx::Color{colour.r, colour.g, colour.b, 255};
    p.polyline(arc, {w, c});
  } else {
    float th = knob_angle(std::clamp(origin, 0.0f, 1.0f));
    wx::Vec2 u{std::cos(th), std::sin(th)};
    p.line_segment({cx + u.x * (r - w / 2), cy + u.y * (r - w / 2)}, {cx + u.x * (r + w / 2), cy + u.y * (r + w / 2)},
                   {1.5f, mix_colour(colour, palette::control_fill, 0.3f)});
  }
  float R = r - w / 2 - 2.5f;
  p.circle_filled({cx, cy + 1}, R + 0.5f, wx::Color::premultiplied(0, 0, 0, 120));
  p.circle_filled({cx, cy}, R, active ? wx::Color::hex(0x41464e) : wx::Color::hex(0x34383f));
  p.circle_stroke({cx, cy}, R - 0.5f, {1, wx::Color::hex(0x4a4f58)});
  p.circle_filled({cx, cy}, R - 3, active ? wx::Color::hex(0x30343a) : wx::Color::hex(0x272a2f));
  float th = knob_angle(std::clamp(pos, 0.0f, 1.0f));
  wx::Vec2 u{std::cos(th), std::sin(th)};
  p.line_segment({cx + u.x * 0.34f * R, cy + u.y * 0.34f * R}, {cx + u.x * (R - 1.5f), cy + u.y * (R - 1.5f)},
                 {std::clamp(0.05f * s, 1.5f, 2.2f), active ? palette::highlight : palette::text});
}

KnobFrame run_knob_drag(panel::PanelContext& ctx, wx::Ui& ui, const wx::Response& r, wx::Id id, std::string_view key,
                        double v, const KnobMapping& mapping) {
  wx::Memory& mem = ui.ctx().memory();
  double now = ui.time();
  KnobFrame out;
  out.display = v;
  if (r.drag_started) {
    panel::begin_gesture(ctx, key);
    // last_sent and last_sent_at begin at the current value and time, so the first write waits for
    // 33 ms and a real change.
    mem.insert(id, KnobDrag{KnobDrag::State::dragging, 0.0, v, v, next_drag_serial(), v, now});
  }
  KnobDrag* rec = mem.get<KnobDrag>(id);
  if (rec && rec->state == KnobDrag::State::dragging) {
    if (r.dragged) {
      // Computed from the press point and the start value, not from the last frame, so snapping
      // errors do not add up over the drag.
      rec->shown_value = mapping.map(*rec, r.pointer - r.press_origin, r.modifiers.shift);
      if (now - rec->last_sent_at >= 0.033 && std::fabs(rec->shown_value - rec->last_sent) > 1e-12) {
        panel::set_param(ctx, key, rec->shown_value, drag_key_of(rec->serial));
        rec->last_sent = rec->shown_value;
        rec->last_sent_at = now;
      }
      ui.request_repaint();
      out.display = panel::param_value(ctx.view, key);
      out.dragging = true;
    } else if (r.drag_stopped) {
      // The release frame's own motion counts as the last step of the drag.
      rec->shown_value = mapping.map(*rec, r.pointer - r.press_origin, r.modifiers.shift);
      if (std::fabs(rec->shown_value - rec->start_value) > 1e-12) {
        rec->state = KnobDrag::State::released;
        rec->released_at = now;
        // Sent whatever the throttle says, so the final position is not lost; the released record
        // then holds the display at it.
        panel::set_param(ctx, key, rec->shown_value, drag_key_of(rec->serial));
        rec->last_sent = rec->shown_value;
        rec->last_sent_at = now;
        out.display = rec->shown_value;
      } else {
        mem.remove(id);
      }
    } else {
      mem.remove(id);
    }
  } else if (rec && rec->state == KnobDrag::State::released) {
    // Until the parameter reports the sent value, showing v could make the knob jump back; the 0.5
    // s bound lets a different value win in the end.
    if (std::fabs(v - rec->shown_value) <= 1e-9 || now - rec->released_at > 0.5) {
      mem.remove(id);
    } else {
      ui.request_repaint();
      out.display = rec->shown_value;
    }
  }
  // Comes after the release write, so that write still falls inside the gesture opened at drag
  // start.
  if (r.drag_stopped) panel::end_gesture(ctx, key);
  out.active = r.hovered || out.dragging || r.held;
  return out;
}

KnobMapping normalised_mapping(const ParamDescriptor& row, double points, double fine_points) {
  ValueKind kind = value_kind_of_unit(row.unit);
  // The returned function holds this pointer, so row must outlive the mapping.
  const ParamDescriptor* r = &row;
  return {[r, kind, points, fine_points](const KnobDrag& d, wx::Vec2 travel, bool shift) {
    // Upward travel is negative y, hence the minus: 95 points up at 190 per range adds 0.5, with
    // Shift at 1000 just 0.095.
    double t = panel::to_normalized(*r, d.start_value) - double(travel.y) / (shift ? fine_points : points);
    return snap_value(kind, panel::from_normalized(*r, t), r->min, r->max);
  }};
}

void knob_learn_and_menu(panel::PanelContext& ctx, wx::Ui& ui, const wx::Response& r, std::string_view key,
                         wx::Rect pulse_rect) {
  auto learn = panel::learn_status_of(ctx.view, key);
  if (learn && learn->armed) panel::paint_learn_pulse(ui, pulse_rect);
  std::uint8_t action = panel::nothing;
  ui.context_menu(r, [&](wx::Ui& menu) { action = panel::midi_learn_menu(menu, learn, true); });
  if (action != panel::nothing) panel::midi_learn_action(ctx, key, action);
}

void draw_param_knob(panel::PanelContext& ctx, wx::Ui& ui, float cx, float cy, float size, std::string_view key,
                     std::string_view label, wx::Color colour, const KnobExtra* extra) {
  const ParamDescriptor* row = panel::param_row(ctx.view, key);
  if (!row) return;
  wx::Id id = ui.make_id("knob", "plugin", key);
  wx::Rect rect{{cx - size / 2, cy - size / 2}, {cx + size / 2, cy + size / 2}};
  wx::Response r = ui.interact(rect, id, wx::Sense::click_and_drag());
  double v_first = panel::param_value(ctx.view, key);
  knob_learn_and_menu(ctx, ui, r, key, rect);
  // Read again because the menu action above may have changed the parameter.
  double v = panel::param_value(ctx.view, key);
  KnobMapping mapping = normalised_mapping(*row, 190.0, 1000.0);
  KnobFrame f = run_knob_drag(ctx, ui, r, id, key, v, mapping);
  if (r.double_clicked && std::fabs(row->default_value - v_first) > 1e-9) {
    panel::set_param(ctx, key, row->default_value);
    f.display = panel::param_value(ctx.view, key);
  }
  float pos = float(panel::to_normalized(*row, f.display));
  // A range that crosses zero fills from where 0 lies; other ranges fill from the start of the
  // track.
  float origin = row->min < 0 && 0 < row->max ? float(panel::to_normalized(*row, 0.0)) : 0.0f;
  wx::Painter p = ui.painter();
  paint_knob(p, cx, cy, size, pos, origin, colour, f.active);
  p.text({cx, cy + size / 2 + 9}, wx::Align2::center_center(), label, {9.5f, wx::Family::proportional},
         f.active ? palette::text : palette::dim_text, 0.9f);
  std::string vt = extra && extra->value_text ? extra->value_text(f.display) : value_text_for_unit(f.display, row->unit);
  p.text({cx, cy + size / 2 + 22}, wx::Align2::center_center(), vt, {9.5f, wx::Family::monospace},
         f.active ? palette::highlight : palette::text);
  ui.hover_text(r, std::string(row->description) + "\n" + std::string(knob_tooltip_tail));
}

}  // namespace quelvor::widgets
