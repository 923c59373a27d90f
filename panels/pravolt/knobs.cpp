// The eight performance knobs in the fourth column: drag up and down (Shift
// for fine), double-click to reset, right-click for MIDI learn; a knob that a
// controller knob has taken over shows the engine's value.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "widgets/learn_popup.h"
#include "pravolt/faceplate.h"
#include "widgets/knob.h"

namespace quelvor::panel {

namespace {

// The order is fixed by more than the layout: index i also picks the takeover bit, the engine's
// readout slot and the printed number.
constexpr std::pair<const char*, const char*> k_knobs[8] = {
    {"tone", "TONE"}, {"drive", "DRIVE"}, {"pump", "PUMP"}, {"wide", "WIDE"},
    {"echo", "ECHO"}, {"space", "SPACE"}, {"loops", "LOOPS"}, {"level", "LEVEL"}};

// Maps 0..1 to a 270-degree sweep. As y grows downwards, 0 points to the lower left, 0.5 straight
// up and 1 to the lower right.
float angle_of(float u) { return 2.3561945f + 4.712389f * u; }

// Rounds to a step that suits the unit and size: 1234 Hz has step 10 and gives 1230, -3.26 dB
// gives -3.3. Halves go away from zero, and clamping comes last so that rounding cannot push the
// value out of the row's range.
double quantise(const ParamDescriptor& row, double v) {
    double step = 0.01;
    if (row.unit == "Hz") step = v >= 10000 ? 100 : v >= 1000 ? 10 : v >= 100 ? 1 : 0.1;
    else if (row.unit == "dB" || row.unit == ":1") step = 0.1;
    else if (row.unit == "ms") step = v >= 100 ? 1 : 0.1;
    const double q = v / step;
    const double r = q < 0 ? -std::floor(-q + 0.5) : std::floor(q + 0.5);
    return std::clamp(r * step, row.min, row.max);
}

std::uint32_t takeover_mask(const DelayBank* taps) {
    // The mask travels as a float in readout slot 15, one bit for each knob: 5 means the first and
    // third knobs are taken over. The caller must have checked taps for null.
    const float m = taps->readout(15);
    // Zero, negative and NaN readings all count as no takeover.
    if (!(m > 0.0f)) return 0;
    // Saturates, since converting a float beyond the 32-bit range is undefined.
    if (m >= 4294967295.0f) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(m);
}

}  // namespace

double knob_drag_value(const ParamDescriptor& row, double base, float dy, bool fine) {
    // Moving up gives a negative dy and raises the value. The full range takes 190 points, or 1000
    // in fine mode, so 19 points up add 0.1 of the range.
    const double t = to_normalized(row, base) - dy / (fine ? 1000.0 : 190.0);
    return quantise(row, from_normalized(row, t));
}

void draw_knobs(FaceFrame& f) {
    const FaceGeometry& g = f.geometry;
    const FacePalette& c = f.palette;
    const wx::Painter& p = f.painter;
    const Rect block{g.column_left[3], g.content_top, g.right, g.content_bottom};
    const float cw = block.width() / 4.0f, rh = block.height() / 2.0f;
    float second = rh - 34.0f;
    // With a NaN row height, the column width alone decides the size.
    if (std::isnan(second)) second = cw - 26.0f;
    // The smaller of the two spaces wins, within 24 to 78 points: a cell 100 wide and 120 high
    // leaves 74 and 86, so s is 74.
    const float s = std::clamp(std::min(cw - 26.0f, second), 24.0f, 78.0f);
    const BuiltinDescriptor* builtin = find_builtin(f.ctx.view.row->id);
    const auto knob_img = pravolt_texture(f.ui.ctx(), f.look.knob_style == "metal" ? "pravolt-knob-metal" : "pravolt-knob");
    for (std::size_t i = 0; i < 8; ++i) {
        const auto [key, label] = k_knobs[i];
        const ParamDescriptor* row = builtin != nullptr ? param_row(f.ctx.view, key) : nullptr;
        // Without a builtin descriptor or a matching row the cell stays empty; the others keep
        // their places because positions come from i.
        if (row == nullptr) continue;
        const float cx = block.left + static_cast<float>(i % 4) * cw + cw / 2.0f;
        const float cy = block.top + static_cast<float>(i / 4) * rh + rh / 2.0f - 9.0f;
        // Reaches 4 points past the knob on each side, but is cut to the clip so hidden parts do
        // not react.
        const wx::Rect square = wx::Rect::from_center_size({cx, cy}, {s + 8.0f, s + 8.0f}).intersect(f.ui.clip_rect());
        const wx::Id id = f.ui.make_id("pv_knob", f.command.origin, static_cast<std::uint64_t>(i));
        const wx::Response r = f.ui.interact(square, id, wx::Sense::click_and_drag());
        // MIDI learn: the pulse while armed, the menu on a secondary click.
        widgets::midi_learn_popup(f.ctx, const_cast<wx::Ui&>(f.ui), r, key);
        // The null checks must come first, as takeover_mask reads through taps. The shift binds
        // tighter than the &, so this tests bit i.
        const bool live = f.taps != nullptr && f.link != nullptr && (takeover_mask(f.taps) >> i & 1u);
        const double v = param_value(f.ctx.view, key);
        // Slots 7 to 14 carry the eight knob values, just below the mask in slot 15.
        const double engine_value = live ? f.taps->readout(7 + i) : v;
        // The shared knob behaviour; a live knob's drag starts from the engine's value.
        const widgets::KnobMapping mapping{[row, live, engine_value](const widgets::KnobDrag& d, wx::Vec2 travel, bool shift) {
            return knob_drag_value(*row, live ? engine_value : d.start_value, travel.y, shift);
        }};
        const widgets::KnobFrame kf = widgets::run_knob_drag(f.ctx, const_cast<wx::Ui&>(f.ui), r, id, key, v, mapping);
        // Asked after run_knob_drag, so it reflects this frame. While a drag record exists the
        // dragged value is shown, even on a live knob, instead of the engine's.
        const bool busy = f.ui.ctx().memory().get<widgets::KnobDrag>(id) != nullptr;
        const double shown = busy || !live ? kf.display : engine_value;
        if (r.double_clicked) set_param(f.ctx, key, row->default_value);
        const bool hot = r.hovered || r.dragged || kf.dragging;
        // Renewed on each hot frame, so the readout lasts 0.8 past the last one; a later knob that
        // is hot replaces it.
        if (hot) f.memory.knob_readout = KnobReadout{i, f.now + 0.8};

        // Drawing.
        const float t = static_cast<float>(to_normalized(*row, shown));
        // Where the value arc starts: at the position of 0 for rows that go below zero, otherwise
        // at the left end.
        const float t0 = row->min < 0.0 ? static_cast<float>(to_normalized(*row, 0.0)) : 0.0f;
        const float rr = s / 2.0f + 4.0f;
        std::vector<wx::Vec2> track;
        for (int k = 0; k < 60; ++k) {
            const float a = angle_of(static_cast<float>(k) / 59.0f);
            track.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
        }
        p.polyline(track, wx::Stroke{3.0f, at_alpha(wx::Color::black(), 140)});
        // A NaN position falls back to the arc's start, which draws no arc and keeps the pointer
        // at a valid angle.
        const float tt = std::isnan(t) ? t0 : t;
        // Sorting the two ends lets the arc grow to either side of its start with a0 never above
        // a1.
        const float a0 = angle_of(std::clamp(std::min(tt, t0), 0.0f, 1.0f));
        const float a1 = angle_of(std::clamp(std::max(tt, t0), 0.0f, 1.0f));
        // Arcs under 0.02 radians, about 0.4% of the sweep, are left out.
        if (a1 - a0 > 0.02f) {
            const auto arc = faceplate_arc_points(cx, cy, rr, a0, a1);
            // The wide, faint stroke goes first and forms a halo around the narrow one.
            p.polyline(arc, wx::Stroke{6.0f, at_alpha(c.accent, 45)});
            p.polyline(arc, wx::Stroke{2.5f, hot ? towards(c.accent, wx::Color::white(), 0.25f) : c.accent});
        }
        p.circle_filled({cx, cy + 0.06f * s}, 0.52f * s, at_alpha(wx::Color::black(), 127));
        const wx::Color body = hot ? towards(c.knob, wx::Color::white(), 0.08f) : c.knob;
        if (knob_img)
            p.image(knob_img->id, wx::Rect::from_center_size({cx, cy}, {s, s}), 0.0f, {{0, 0}, {1, 1}}, brightened(body, 1.25f));
        else
            p.circle_filled({cx, cy}, s / 2.0f, body);
        const float a = angle_of(std::clamp(tt, 0.0f, 1.0f));
        // Chosen from the plain knob colour, so the pointer does not switch between dark and white
        // on hover.
        const float luma = (0.299f * c.knob.r + 0.587f * c.knob.g + 0.114f * c.knob.b) / 255.0f;
        p.line_segment({cx + 0.16f * s * std::cos(a), cy + 0.16f * s * std::sin(a)},
                       {cx + 0.4f * s * std::cos(a), cy + 0.4f * s * std::sin(a)},
                       wx::Stroke{std::clamp(0.045f * s, 1.5f, 3.0f), luma > 0.6f ? wx::Color::hex(0x14161c) : wx::Color::white()});
        // Shifted 5 points right to balance the number printed left of the label.
        const wx::Vec2 label_at{cx + 5.0f, cy + s / 2.0f + 16.0f};
        wx::Rect box;
        if (f.plate) {
            // Measured with transparent text first, since the backing has to lie under the
            // caption. It extends 19 points to the left but 6 to the right to take in the knob
            // number.
            box = p.text(label_at, wx::Align2::center_center(), label, k_caption_font, wx::Color::transparent(), k_caption_spacing);
            p.rect_filled({{box.min.x - 19.0f, box.min.y - 3.5f}, {box.max.x + 6.0f, box.max.y + 3.5f}}, wx::CornerRadii::same(5.0f),
                          at_alpha(wx::Color::black(), 168));
            box = paint_caption(p, label_at.x, label_at.y, wx::Align2::center_center(), label, c.ink);
        } else {
            box = paint_caption(p, label_at.x, label_at.y, wx::Align2::center_center(), label,
                                hot ? c.ink : towards(c.ink, c.deck, 0.2f));
        }
        p.text({box.min.x - 7.0f, label_at.y}, wx::Align2::center_center(), std::to_string(i + 1),
               {10.0f, wx::Family::monospace}, c.dim);
        f.ui.hover_text(r, fmt::format("{}\nDrag up/down \u00b7 Shift for fine \u00b7 double-click to reset", row->description));
    }
}

}  // namespace quelvor::panel
