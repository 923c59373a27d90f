/*
 * Draws a number box that is dragged or typed into, and an on/off chip, each bound to one
 * parameter. Between frames the box keeps a FieldEdit while it is typed into and a FieldDrag from
 * the click or drag until the end, both in the toolkit memory. A frame takes a new value from the
 * text or the pointer, steps it, sends it when due, and paints the box last unless a text edit
 * stands there.
 */
#include "widgets/field.h"

#include <cmath>

#include "widgets/choice.h"
#include "widgets/drag_serial.h"
#include "widgets/palette.h"

namespace quelvor::widgets {

namespace {
struct FieldEdit {
  std::string text;
  bool first = true;
};
}  // namespace

void draw_param_field(panel::PanelContext& ctx, wx::Ui& ui, wx::Rect& rect, std::string_view key,
                      std::string_view label, ValueKind kind) {
  const ParamDescriptor* row = panel::param_row(ctx.view, key);
  // Leaves before the label can move the caller's rectangle.
  if (!row) return;
  double v = panel::param_value(ctx.view, key);
  wx::Painter p = ui.painter();
  if (!label.empty()) {
    p.text({rect.min.x + 1, rect.min.y + 5}, wx::Align2::left_center(), label, {9.5f, wx::Family::proportional},
           palette::faint_text, 0.9f);
    rect.min.y += 12;
  }
  wx::Id id = ui.make_id("fld", "plugin", key);
  wx::Id box = wx::Ui::combine(id, "box");
  bool log_scale = row->min > 0 && (row->unit == "Q" || row->unit == "Hz" || row->unit == "ms" || row->unit == ":1");
  wx::Memory& mem = ui.ctx().memory();
  FieldDrag* rec = mem.get<FieldDrag>(id);
  double x = rec ? rec->working_value : v;
  // On a log scale one point of travel is 0.8 % of the value (8 at 1000), with a floor so that
  // tiny values still move; otherwise 400 points cross the range.
  double speed = log_scale ? std::max(std::fabs(x) * 0.008, 0.001) : (row->max - row->min) / 400.0;

  wx::Response r = ui.interact(rect, box, wx::Sense::click_and_drag());
  FieldEdit* edit = mem.get<FieldEdit>(box);
  bool active = false, stopped = false, dragging = false;
  double x1 = x;
  if (edit) {
    bool first = edit->first;
    edit->first = false;
    wx::TextEditResult te = ui.text_edit(box, rect, edit->text, {10.5f, wx::Family::monospace}, first);
    active = true;
    // Focus lost in the edit's first frame does not end it. Cancelled or unreadable text leaves x1
    // at x.
    if (te.lost_focus && !first) {
      if (!te.cancelled) {
        if (auto typed = parse_typed_value(kind, edit->text)) x1 = std::clamp(*typed, row->min, row->max);
      }
      mem.remove(box);
      stopped = true;
    }
  } else {
    if (r.clicked) {
      mem.insert(box, FieldEdit{format_param_value(kind, x), true});
      active = true;
    } else if (r.dragged || r.drag_stopped) {
      double raw = rec ? rec->raw_value : x;
      // Right and up both add, as y grows downwards; Shift gives a tenth.
      double delta = double(r.drag_delta.x - r.drag_delta.y) * speed * (r.modifiers.shift ? 0.1 : 1.0);
      raw = std::clamp(raw + delta, row->min, row->max);
      x1 = raw;
      if (rec) rec->raw_value = raw;
      dragging = r.dragged;
      active = r.dragged;
      stopped = r.drag_stopped;
    }
  }
  double w = snap_value(kind, x1, row->min, row->max);
  double t = ui.time();
  // Recording v and t as last sent makes a drag's first write wait for a real change and 0.033 s.
  if ((active || stopped) && !rec) {
    rec = &mem.insert(id, FieldDrag{w, next_drag_serial(), v, t, x1});
  }
  if (stopped && rec) {
    // Copied because remove ends the record rec points to. The final write skips the throttle, so
    // the end value is not held back.
    FieldDrag done = *rec;
    mem.remove(id);
    if (std::fabs(w - done.last_sent) > 1e-9 || std::fabs(w - v) > 1e-9)
      panel::set_param(ctx, key, w, drag_key_of(done.serial));
  } else if (active && rec) {
    // With frames 0.02 s apart every second one may send: 0.02 is too soon, 0.04 is not.
    if (dragging && t - rec->last_sent_at >= 0.033 && std::fabs(w - rec->last_sent) > 1e-9) {
      panel::set_param(ctx, key, w, drag_key_of(rec->serial));
      rec->last_sent = w;
      rec->last_sent_at = t;
    }
    rec->working_value = w;
  } else if (rec && !mem.get<FieldEdit>(box)) {
    mem.remove(id);
  }

  if (!mem.get<FieldEdit>(box)) {
    // At the end the record is gone and v was read before the write, so w is shown.
    double shown = mem.get<FieldDrag>(id) ? mem.get<FieldDrag>(id)->working_value : (stopped ? w : v);
    if (r.hovered || active) {
      p.rect_filled(rect, wx::CornerRadii::same(3), palette::control_fill);
    } else {
      p.rect(rect, wx::CornerRadii::same(3), palette::well, {1, palette::outline});
    }
    p.text(rect.center(), wx::Align2::center_center(), format_param_value(kind, shown), {10.5f, wx::Family::monospace},
           palette::text, 0.0f, std::max(1.0f, rect.width() - 4));
    if (r.hovered || r.dragged) ui.set_cursor(wx::CursorIcon::resize_ew);
  }
}

wx::Response draw_param_toggle(panel::PanelContext& ctx, wx::Ui& ui, const wx::Rect& rect, std::string_view key,
                               std::string_view label, wx::Color colour) {
  double v = panel::param_value(ctx.view, key);
  bool on = v > 0.5;
  wx::Response r = draw_chip(ui, rect, ui.make_id("tog", "plugin", key), label, on, colour);
  if (r.clicked) panel::set_param(ctx, key, on ? 0.0 : 1.0);
  if (const ParamDescriptor* row = panel::param_row(ctx.view, key)) ui.hover_text(r, row->description);
  return r;
}

}  // namespace quelvor::widgets
