/*
 * Draws a round knob with a 270 degree value arc and turns pointer input on it into parameter
 * changes. draw_vintrel_knob claims the square, passes the response to the learn menu and then to
 * run_vintrel_drag, and paints from the KnobFrame that comes back, so the arc, pointer and readout
 * agree within a frame. A dragged value goes through the caller's map and then vintrel_quantise
 * before run_knob_drag sees it. Nothing is remembered here between frames; the functions work from
 * the context, the view and the response.
 */
#include "vintrel/knob.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "param/midi_learn.h"
#include "vintrel/kit.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
// With y growing downward, 0 gives 135 degrees at the lower left, 0.5 gives 270 degrees straight
// up and 1 gives 405 degrees at the lower right. Input is not limited here, so callers clamp to
// 0..1 first.
float track_angle(float t) { return 0.75f * pi + 1.5f * pi * t; }

std::vector<wx::Vec2> arc_points(wx::Vec2 c, float r, float a0, float a1) {
    // Chords of at most 0.07 radian look round. The full sweep of 4.712 needs 67.3, so 68 segments
    // and 69 points. The minimum of two also keeps the division by n valid when both angles are
    // equal.
    const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(a1 - a0) / 0.07f)));
    std::vector<wx::Vec2> pts;
    pts.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const float a = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(n);
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return pts;
}

wx::Color lighten(wx::Color c) {
    // Moves a channel a fifth of the way to 255 and rounds: 100 becomes 131, and 255 stays 255.
    auto ch = [](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::floor(static_cast<float>(v) + 0.2f * (255.0f - static_cast<float>(v)) + 0.5f));
    };
    return wx::Color::rgb(ch(c.r), ch(c.g), ch(c.b));
}

}  // namespace

double vintrel_quantise(const ParamView& view, std::string_view key, double value) {
    const ParamDescriptor* row = param_row(view, key);
    if (row == nullptr) return widgets::round_half_away(value / 0.01) * 0.01;
    return widgets::snap_value(widgets::value_kind_of_unit(row->unit), value, row->min, row->max);
}

widgets::KnobFrame run_vintrel_drag(PanelContext& ctx, const wx::Ui& ui, const wx::Response& r, wx::Id id,
                                    std::string_view key,
                                    const std::function<double(const widgets::KnobDrag&, wx::Vec2, bool)>& map) {
    wx::Ui u = ui;
    const double v = param_value(ctx.view, key);
    // Quantising sits inside the mapping, so the drag code works with stepped values only. The
    // lambda holds references to this call's arguments, so the mapping must not outlive the call.
    const widgets::KnobMapping mapping{[&](const widgets::KnobDrag& d, wx::Vec2 travel, bool shift) {
        return vintrel_quantise(ctx.view, key, map(d, travel, shift));
    }};
    return widgets::run_knob_drag(ctx, u, r, id, key, v, mapping);
}

void vintrel_learn_menu(PanelContext& ctx, const wx::Ui& ui, const wx::Response& r,
                        std::span<const std::string_view> keys, const wx::Rect& pulse) {
    std::vector<std::optional<LearnStatus>> learn;
    bool armed = false;
    for (std::string_view k : keys) {
        // One entry per key in the same order, so learn[i] belongs to keys[i] in the menu below.
        learn.push_back(learn_status_of(ctx.view, k));
        armed = armed || (learn.back() && learn.back()->armed);
    }
    if (armed) paint_learn_pulse(ui, pulse);
    std::size_t chosen_key = 0;
    std::uint8_t action = nothing;
    // The menu only records the choice in the captured locals; the action runs after it has
    // returned. Should two parts report an action in one frame, the later one wins.
    ui.context_menu(r, [&](wx::Ui& menu) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys.size() > 1) {
                if (i > 0) menu.menu_separator();
                const ParamDescriptor* row = vintrel_row(keys[i]);
                menu.menu_label(row != nullptr ? row->key : keys[i], vcol::dim);
            }
            const std::uint8_t a = midi_learn_menu(menu, learn[i], true);
            if (a != nothing) {
                action = a;
                chosen_key = i;
            }
        }
    });
    if (action != nothing) midi_learn_action(ctx, keys[chosen_key], action);
}

void draw_vintrel_knob(PanelContext& ctx, const wx::Ui& ui, float cx, float cy, float size, const CommandContext& command,
                       std::string_view key, std::string_view label, wx::Color colour, std::optional<float> marker) {
    const ParamDescriptor* row = vintrel_row(key);
    if (row == nullptr) return;
    const wx::Id id = vintrel_widget_id(ui, "rk", command, key);
    const wx::Rect square{{cx - size / 2, cy - size / 2}, {cx + size / 2, cy + size / 2}};
    const wx::Response r = ui.interact(square, id, wx::Sense::click_and_drag());
    const std::string_view keys[1] = {key};
    vintrel_learn_menu(ctx, ui, r, keys, square);
    const widgets::KnobFrame f =
        run_vintrel_drag(ctx, ui, r, id, key, [row](const widgets::KnobDrag& d, wx::Vec2 travel, bool shift) {
            // Travel is counted from the press, so it is added to the start value, not the present
            // one. Up is negative y and raises the value: 34 px up from 0.5 gives 0.5 + 34/170 =
            // 0.7, or about 0.54 with Shift.
            const double t = vintrel_param_to_normalized(*row, d.start_value) - static_cast<double>(travel.y) / (shift ? 900.0 : 170.0);
            return vintrel_param_from_normalized(*row, std::clamp(t, 0.0, 1.0));
        });
    if (r.double_clicked) {
        // The value to compare comes from the command's own params, where a missing key counts as
        // the default. A double-click on a knob already at its default therefore writes nothing.
        const auto it = command.params.find(std::string(key));
        const double reference = it != command.params.end() ? it->second : row->default_value;
        if (std::fabs(reference - row->default_value) > 1e-9) set_vintrel_param(ctx, key, row->default_value);
    }
    const bool active = f.active;
    const wx::Color c = command.bypass ? vcol::quiet : colour;
    const float n = static_cast<float>(vintrel_param_to_normalized(*row, f.display));
    // The radius is pulled in by half the stroke, so the arc's outer edge lands on the edge of the
    // square. At size 46 the stroke is 3.91 wide; at 54 it is held at 4.
    const float w = std::clamp(0.085f * size, 2.2f, 4.0f), rr = size / 2 - w / 2;
    const wx::Painter p = ui.painter();
    std::vector<wx::Vec2> track;
    track.reserve(69);
    for (int k = 0; k <= 68; ++k) {
        const float a = track_angle(static_cast<float>(k) / 68.0f);
        track.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    p.polyline(track, {w, vcol::field});
    // A row that goes below zero grows its arc from the position of zero, to either side. If zero
    // sits at 0.5 and the value at 0.25, the arc covers 0.25 to 0.5. Other rows start at the left
    // end.
    const float z = row->min < 0.0 ? static_cast<float>(vintrel_param_to_normalized(*row, 0.0)) : 0.0f;
    const float a0 = track_angle(std::clamp(std::min(n, z), 0.0f, 1.0f)), a1 = track_angle(std::clamp(std::max(n, z), 0.0f, 1.0f));
    // Under 0.02 radian, about 0.4 percent of the sweep, no arc is drawn, so a value at its origin
    // shows the bare track.
    if (a1 - a0 > 0.02f) {
        const auto arc = arc_points({cx, cy}, rr, a0, a1);
        p.polyline(arc, {w + 2.5f, vintrel_alpha(c, 40)});
        if (w - 0.6f > 0.0f) p.polyline(arc, {w - 0.6f, active ? lighten(c) : c});
    }
    if (marker) {
        const float a = track_angle(std::clamp(*marker, 0.0f, 1.0f));
        p.circle_filled({cx + rr * std::cos(a), cy + rr * std::sin(a)}, 0.55f * w, vcol::amber);
    }
    // Leaves 3 px between the arc's inner edge and the cap. Size 46 gives 23 - 3.91 - 3 = 16.09,
    // and from that 25 grip ticks below.
    const float R = rr - w / 2 - 3.0f;
    p.circle_filled({cx, cy + 2.0f}, R + 1.0f, wx::Color::premultiplied(0, 0, 0, 150));
    p.circle_filled({cx, cy}, R, active ? wx::Color::hex(0x3a312b) : wx::Color::hex(0x2b2420));
    const int m = std::clamp(static_cast<int>(std::floor(1.6f * R)), 14, 40);
    for (int j = 0; j < m; ++j) {
        const float a = 2.0f * pi * static_cast<float>(j) / static_cast<float>(m);
        const wx::Vec2 u{std::cos(a), std::sin(a)};
        p.line_segment({cx + u.x * (R - 2.4f), cy + u.y * (R - 2.4f)}, {cx + u.x * (R - 0.6f), cy + u.y * (R - 0.6f)},
                       {1.0f, wx::Color::hex(0x1a1512)});
    }
    p.circle({cx, cy}, R - 3.2f, active ? wx::Color::hex(0x332b26) : wx::Color::hex(0x251f1b), {1.0f, wx::Color::hex(0x3f352e)});
    const float pa = track_angle(std::clamp(n, 0.0f, 1.0f));
    const wx::Vec2 u{std::cos(pa), std::sin(pa)};
    const wx::Vec2 tip{cx + u.x * (R - 4.5f), cy + u.y * (R - 4.5f)};
    p.line_segment({cx + u.x * 0.2f * R, cy + u.y * 0.2f * R}, tip,
                   {std::clamp(0.05f * size, 1.6f, 2.6f), active ? wx::Color::white() : vcol::bright});
    p.circle_filled(tip, std::clamp(0.045f * size, 1.5f, 2.8f), c);
    // The value takes the caption's place while the knob is active, so no extra room is needed for
    // it.
    if (active)
        p.text({cx, cy + size / 2 + 9.0f}, wx::Align2::center_center(), vintrel_value_text(row, f.display),
               {10.0f, wx::Family::monospace}, wx::Color::white());
    else
        paint_vintrel_caption(p, {cx, cy + size / 2 + 9.0f}, wx::Align2::center_center(), label, vcol::dim);
    ui.hover_text(r, std::string(row->description) + "\nDrag \u00b7 Shift fine \u00b7 double-click resets");
}

}  // namespace quelvor::panel
