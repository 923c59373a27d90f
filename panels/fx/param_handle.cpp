/*
 * Turns pointer drags on a graph handle into parameter writes. The drag overloads register the hit
 * area and its MIDI learn menu, then pass the response to the step function, which moves a small
 * state record through dragging and released. That record lives in the toolkit's memory under the
 * handle's id, so the id must stay the same from frame to frame and belong to one handle. Writes
 * go out between the begin and the end of a host gesture.
 */
#include "fx/param_handle.h"

#include <cmath>
#include <limits>

#include "catalogue/catalogue.h"
#include "param/midi_learn.h"
#include "params/editor_link.h"
#include "widgets/drag_serial.h"

namespace quelvor::panel {

namespace {

// The release write must reach the host like the gesture end that follows it:
// a full ring keeps it for a later frame instead of dropping it.
void write_kept(PanelContext& ctx, std::string_view key, double value) {
    auto index = param_index_of(ctx.view, key);
    // A key that the view does not know is ignored, and the dirty flag stays as it was.
    if (!index) return;
    const double v = sanitize_param_value(*ctx.view.params, *index, value);
    ctx.view.shared->set_value(*index, v);
    push_or_defer(ctx.view, ParamEvent{ParamEvent::set_value, 0, 0, *index, v});
    ctx.dirty = true;
}

}  // namespace

double handle_step(std::string_view unit, double v) noexcept {
    // The step grows with the value to keep about three or four digits in use: 12345 Hz moves in
    // steps of 100, 1500 in steps of 10, 440 in steps of 1.
    if (unit == "Hz") return v >= 10000.0 ? 100.0 : v >= 1000.0 ? 10.0 : v >= 100.0 ? 1.0 : 0.1;
    if (unit == "dB" || unit == ":1") return 0.1;
    if (unit == "ms") return v >= 100.0 ? 1.0 : 0.1;
    return 0.01;
}

double quantise_handle_value(std::string_view unit, double value, double min, double max) noexcept {
    const double step = handle_step(unit, value);
    double v = std::round(value / step) * step;  // std::round: halves away from zero
    if (!std::isfinite(v)) v = value;
    // Clamping after the rounding keeps both limits reachable even when they are no multiple of
    // the step. For example, -6.27 dB becomes -6.3 and is then held in range.
    return std::clamp(v, min, max);
}

wx::Id handle_id(const wx::Ui& ui, const CommandContext& command, std::string_view name) {
    return ui.make_id("grab", command.origin, name);
}

HandleResponse drag_param_handle(PanelContext& ctx, const wx::Ui& ui, const CommandContext& command,
                                 std::string_view name, const Rect& hit, std::string_view key,
                                 const HandleMapping& mapping, wx::CursorIcon cursor) {
    return drag_param_handle(ctx, ui, handle_id(ui, command, name), hit, key, mapping, cursor);
}

HandleResponse drag_param_handle(PanelContext& ctx, const wx::Ui& ui, wx::Id id, const Rect& hit, std::string_view key,
                                 const HandleMapping& mapping, wx::CursorIcon cursor) {
    // Cut to the visible area, so that a part of the handle outside the clip cannot be grabbed.
    const wx::Rect area = to_wx(hit).intersect(ui.clip_rect());
    const wx::Response r = ui.interact(area, id, wx::Sense::click_and_drag());  // a plain click is not a drag
    auto learn = learn_status_of(ctx.view, key);
    if (learn && learn->armed) paint_learn_pulse(ui, area);
    std::uint8_t action = nothing;
    ui.context_menu(r, [&](wx::Ui& menu) { action = midi_learn_menu(menu, learn, true); });
    // The menu only records the choice; it is carried out here, after the menu has been built.
    if (action != nothing) midi_learn_action(ctx, key, action);
    return run_param_handle(ctx, ui, id, r, key, mapping, cursor);
}

HandleResponse run_param_handle(PanelContext& ctx, const wx::Ui& ui, wx::Id id, const wx::Response& r,
                                std::string_view key, const HandleMapping& mapping, wx::CursorIcon cursor) {
    const double v = param_value(ctx.view, key);
    double lo = std::numeric_limits<double>::lowest(), hi = std::numeric_limits<double>::max();
    std::string_view unit = "\x01";  // no row: the "other" class
    if (const ParamDescriptor* row = param_row(ctx.view, key)) {
        lo = row->min;
        hi = row->max;
        unit = row->unit;
    }

    wx::Memory& mem = ui.ctx().memory();
    const double now = ui.time();
    if (r.drag_started) {
        begin_gesture(ctx, key);
        // Must come before the lookup below, so that the first frame of a drag already finds its
        // state. Taking now as the last send time holds back the first write for 33 ms.
        mem.insert(id, HandleDragState{HandleDragState::Mode::dragging, 0.0, v, v, widgets::next_drag_serial(), v, now});
    }
    HandleDragState* s = mem.get<HandleDragState>(id);
    HandleResponse out{r.hovered, false};
    if (r.dragged && s != nullptr && s->mode == HandleDragState::Mode::dragging) {
        out.dragged = true;
        const wx::Vec2 travel = r.pointer - r.press_origin;
        // Works from the start value and the whole travel, not from the previous frame, so
        // rounding errors do not add up during a long drag.
        const double next = quantise_handle_value(unit, mapping(s->start, travel, r.modifiers.shift), lo, hi);
        // Stored even when the throttle skips the write, because the release sends this value.
        s->candidate = next;
        if (now - s->last_send_time >= 0.033 && std::fabs(next - s->last_sent) > 1e-12) {
            // The writes of one drag share a key made from its serial number, and a new drag gets
            // a new one.
            set_param(ctx, key, next, widgets::drag_key_of(s->drag_number));
            s->last_sent = next;
            s->last_send_time = now;
        }
        ui.request_repaint();
    } else if (r.drag_stopped) {
        if (s != nullptr && s->mode == HandleDragState::Mode::dragging) {
            if (std::fabs(s->candidate - s->start) > 1e-12) {
                s->mode = HandleDragState::Mode::released;
                s->release_time = now;
                write_kept(ctx, key, s->candidate);
                ui.request_repaint();
            } else {
                mem.remove(id);
            }
        }
    } else if (s != nullptr) {
        if (s->mode == HandleDragState::Mode::dragging) {
            // A dragging record without a running or ending drag is left over and is dropped.
            mem.remove(id);
        } else if (std::fabs(v - s->candidate) < 1e-9 || now - s->release_time > 0.5) {
            mem.remove(id);
        } else {
            // Keeps frames coming until the value reads back within 1e-9 or half a second has
            // passed; the record is then removed.
            ui.request_repaint();
        }
    }
    // Has to follow the release write, so that the host receives the final value inside the
    // gesture.
    if (r.drag_stopped) end_gesture(ctx, key);
    if (out.active()) ui.set_cursor(cursor);
    return out;
}

}  // namespace quelvor::panel
