/*
 * Turns pointer input on knobs, toggles and other draggable controls into parameter commands for a
 * pad, and draws the knobs and toggles. A drag is kept in the interface memory under the control's
 * id, so it survives from frame to frame while the drawing functions hold no state of their own.
 * Shown values come from the resolved base of the pad with the kit state's own settings laid over
 * it. After a release the dragged value stays on screen until the read value catches up or a short
 * wait ends.
 */
#include <algorithm>
#include <cmath>

#include "gurnick/gurnick_paint.h"
#include "gurnick/gurnick_panel.h"
#include "gurnick/gurnick_texts.h"
#include "param/panel_jobs.h"
#include "widgets/drag_serial.h"
#include "widgets/knob.h"
#include "widgets/paint.h"

namespace quelvor::panel {

// Runs one frame of a drag and tells the caller what to show and what to send. It must be called
// every frame, also without a pointer on the control, since the release and the wait after it are
// handled here. map receives the stored drag, whose start_value stays as it was at the press.
DragStep run_control_drag(wx::Ui& ui, const wx::Response& r, wx::Id id, double read_value,
                          const std::function<double(const ControlDrag&)>& map) {
    using State = ControlDrag::State;
    wx::Memory& memory = ui.ctx().memory();
    const double now = ui.time();
    DragStep step;
    if (r.drag_started)
        memory.insert(id, ControlDrag{State::dragging, 0.0, read_value, read_value, widgets::next_drag_serial(), read_value, now});
    ControlDrag* d = memory.get<ControlDrag>(id);
    if (d && d->state == State::dragging) {
        step.gesture = d->serial;
        if (r.dragged) {
            d->shown_value = map(*d);
            // Sends are at least 33 ms apart, about 30 a second, and an unchanged value is not
            // sent again. The knob itself still follows every frame.
            if (now - d->last_sent_at >= 0.033 && std::abs(d->shown_value - d->last_sent) > 1e-12) {
                step.send = d->shown_value;
                d->last_sent = d->shown_value;
                d->last_sent_at = now;
            }
            step.active = true;
            ui.request_repaint();
        } else {
            step.stopped = true;
            step.shown = d->shown_value;
            // The throttle may have held back the latest movement, so the final value is sent here
            // regardless of the time since the last send.
            if (std::abs(d->shown_value - d->start_value) > 1e-12) {
                step.send = d->shown_value;
                d->state = State::released;
                d->released_at = now;
                ui.request_repaint();
            } else {
                memory.remove(id);
                d = nullptr;
            }
        }
    } else if (d) {
        // The sent value may take some frames to be read back, and showing read_value at once
        // would make the control jump to its old position. The 0.5 s limit ends the wait if the
        // value comes back different, for example rounded.
        if (std::abs(read_value - d->shown_value) < 1e-9 || now - d->released_at > 0.5) {
            memory.remove(id);
            d = nullptr;
        } else {
            ui.request_repaint();
        }
    }
    if (d) step.shown = d->shown_value;
    else if (!step.stopped) step.shown = read_value;
    return step;
}

PadParams pad_base_values(const GurnickPanelMemory& m, std::uint8_t note) {
    if (m.resolved_pads)
        if (auto it = m.resolved_pads->pads.find(note); it != m.resolved_pads->pads.end()) return it->second;
    return PadParams{};
}

PadParams pad_effective_values(const GurnickPanelMemory& m, std::uint8_t note) {
    return pad_params_for_note(m.kit_state.pads, note, pad_base_values(m, note));
}

// All sends of one drag carry the same key, because its serial is taken once at the press. Clicks
// and resets pass no gesture.
void send_pad_set(PanelContext& ctx, std::uint8_t note, json::Value set, std::optional<std::uint64_t> gesture) {
    json::Value args = {{"track", "plugin"}, {"pad", note}, {"set", std::move(set)}};
    if (gesture) args["gesture"] = widgets::drag_key_of(*gesture);
    run_panel_command(ctx, "gurnick_pad_set", args);
}

void audition_pad(PanelContext& ctx, GurnickPanelMemory& m, std::uint8_t note, double velocity,
                  std::optional<std::uint32_t> hit) {
    // The size test skips the time stamp when the list has not been set up for 128 notes, and the
    // mask keeps the index within it.
    if (m.pad_click_time.size() == 128) m.pad_click_time[note & 127] = ctx.time;
    // The audition command reads only a whole number as a velocity (a float plays at its default).
    const json::Value vel = std::isfinite(velocity)
                                ? json::Value(static_cast<std::uint64_t>(std::clamp(std::round(velocity), 0.0, 127.0)))
                                : json::Value(nullptr);
    json::Value args = {{"track", "plugin"}, {"pad", note}, {"velocity", vel}};
    if (hit) args["hit"] = *hit;
    run_panel_command(ctx, "gurnick_audition", args);
}

namespace {
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }
}  // namespace

// Gives the knob position from which the arc is filled. Parameters that go both ways start at the
// position of value 0, decay and lowpass fill back from the full end, and the rest start at the
// low end.
double pad_arc_origin(std::size_t row) {
    switch (row) {
        case pp_level_db: case pp_pan: case pp_tune_st: case pp_cents: case pp_choke: case pp_eq_low_db:
        case pp_eq_mid1_db: case pp_eq_mid2_db: case pp_eq_high_db: case pp_trans_attack_db: case pp_trans_sustain_db:
            return pad_param_to_normalized(pad_param_table()[row], 0.0);
        case pp_decay_ms: case pp_lowpass_hz: return 1.0;
        default: return 0.0;
    }
}

double pad_drag_value(std::size_t row, double press_value, float dy, bool shift) {
    const ParamDescriptor& d = pad_param_table()[row];
    const double t = pad_param_to_normalized(d, press_value) - dy / (shift ? 1000.0 : 190.0);
    double v = pad_param_from_normalized(d, t);
    if (row == pp_tune_st) v = shift ? std::round(v * 10.0) / 10.0 : std::round(v);
    if (row == pp_cents || row == pp_choke) v = std::round(v);
    return v;
}

void draw_pad_knob_row(PanelContext& ctx, wx::Ui& ui, const GurnickPanelMemory& m, wx::Rect row, float size,
                       std::uint8_t note, std::span<const PadKnobEntry> entries, wx::Color accent) {
    if (entries.empty()) return;
    const float n = static_cast<float>(entries.size());
    const float width = row.max.x - row.min.x;
    // Cells are at most 40 pixels wider than the knob and the group is centred: five knobs of size
    // 44 in a 600-pixel row get 84 each, starting 90 pixels in.
    const float cell = std::min(size + 40.0f, width / n);
    const float first = row.min.x + (width - cell * n) / 2.0f;
    const float top = row.min.y;
    const PadParams base = pad_base_values(m, note);
    const PadParams values = pad_params_for_note(m.kit_state.pads, note, base);
    const auto overrides = m.kit_state.pads.find(note);
    const wx::Painter p = ui.painter();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t r = entries[i].row;
        const ParamDescriptor& d = pad_param_table()[r];
        const float x = first + (float(i) + 0.5f) * cell;
        const wx::Rect square{{x - size / 2.0f, top + 2.0f}, {x + size / 2.0f, top + 2.0f + size}};
        const wx::Id id = ui.make_id("gq_knob", int(note), int(r));
        const wx::Response resp = ui.interact(square, id, wx::Sense::click_and_drag());
        const double v = values[r];
        const DragStep step = run_control_drag(ui, resp, id, v, [&](const ControlDrag& drag) {
            return pad_drag_value(r, drag.start_value, resp.pointer.y - resp.press_origin.y, resp.modifiers.shift);
        });
        if (step.send) send_pad_set(ctx, note, {{std::string(d.key), number_or_null(*step.send)}}, step.gesture);
        // The reset sends the base value as an ordinary set, and is skipped when the knob already
        // stands there.
        if (resp.double_clicked && std::abs(v - base[r]) > 1e-9)
            send_pad_set(ctx, note, {{std::string(d.key), number_or_null(base[r])}});
        const bool active = resp.hovered || step.active;
        widgets::paint_knob(p, x, top + size / 2.0f + 2.0f, size, float(pad_param_to_normalized(d, step.shown)),
                            float(pad_arc_origin(r)), accent, active);
        paint_kit_caption(p, {x, top + size + 11.0f}, wx::Align2::center_center(), entries[i].label,
                          active ? kit_colour::bright : kit_colour::secondary);
        p.text({x, top + size + 24.0f}, wx::Align2::center_center(), format_pad_param_value(r, step.shown), kit_mono(9.5f),
               active ? wx::Color::white() : kit_colour::bright);
        // The dot marks a parameter with its own entry in the kit state, and waits until the base
        // values are resolved.
        if (m.resolved_pads && overrides != m.kit_state.pads.end() && overrides->second.contains(d.key))
            p.circle_filled({x + size / 2.0f, top + 2.0f}, 2.5f, kit_colour::amber);
        ui.hover_text(resp, std::string(d.description) + "\nDrag up/down \u00b7 Shift for fine \u00b7 double-click to reset");
    }
}

void draw_pad_toggle(PanelContext& ctx, wx::Ui& ui, const GurnickPanelMemory& m, wx::Rect r, std::uint8_t note,
                     std::size_t row, std::string_view label, wx::Color accent) {
    const bool on = pad_effective_values(m, note)[row] > 0.5;
    const wx::Response resp = ui.interact(r, ui.make_id("gq_tog", int(note), int(row)), wx::Sense::click_only());
    const wx::Color base = wx::Color::hex(0x2a2e33);
    const wx::Color fill = on ? widgets::mix_colour(base, accent, 0.3f) : resp.hovered ? wx::Color::hex(0x363b42) : base;
    const wx::Color outline = on ? widgets::mix_colour(kit_colour::well_outline, accent, 0.65f) : kit_colour::well_outline;
    const wx::Painter p = ui.painter();
    p.rect(r, wx::CornerRadii::same(3), fill, {1.0f, outline});
    const wx::Color text = on ? widgets::mix_colour(accent, wx::Color::white(), 0.35f)
                              : resp.hovered ? kit_colour::bright : kit_colour::secondary;
    p.text(r.center(), wx::Align2::center_center(), label, kit_prop(std::clamp(0.56f * r.height(), 9.0f, 11.0f)), text);
    const ParamDescriptor& d = pad_param_table()[row];
    ui.hover_text(resp, d.description);
    // Sends the opposite of the state drawn in this frame; the picture changes once the new value
    // is read.
    if (resp.clicked) send_pad_set(ctx, note, {{std::string(d.key), on ? 0.0 : 1.0}});
}

}  // namespace quelvor::panel
