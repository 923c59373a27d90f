// One ADSR envelope drawn on a cube-root time axis, with three handles, the
// readouts and the LOOP lamp.
#include <cmath>
#include <string>

#include "vintrel/kit.h"
#include "vintrel/knob.h"
#include "vintrel/sections.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

// Maps milliseconds to the cube-root axis, where 10000 ms is 1.0, 1250 ms is 0.5 and 10 ms is 0.1,
// so short times still get visible width. NaN and negative times become 0, which keeps the curve's
// x positions finite.
float time_units(float ms) noexcept { return std::cbrt(std::max(std::isnan(ms) ? 0.0f : ms, 0.0f) / 10000.0f); }

}  // namespace

// The 0.35 is the fixed width of the sustain stretch, which has no time of its own. It also keeps
// the span at 0.35 or more when all three times are 0, so dividing by it is valid. Times of 10,
// 1250 and 1250 ms give 0.1 + 0.5 + 0.35 + 0.5 = 1.45.
EnvelopeGeometry vintrel_envelope_geometry(float attack_ms, float decay_ms, float release_ms) noexcept {
    EnvelopeGeometry g{time_units(attack_ms), time_units(decay_ms), time_units(release_ms), 0.0f};
    g.span = g.a + g.d + 0.35f + g.r;
    return g;
}

// Reads the four values once, paints curve and fill from them, then runs the handles on top. A
// drag therefore cannot alter the curve already painted in the same frame. The prefix picks the
// parameter keys and also goes into the handle ids, so envelopes with different prefixes keep
// separate drag state.
void draw_vintrel_envelope(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, const CommandContext& command,
                           std::string_view prefix, std::string_view title, wx::Color colour, float level) {
    const std::string p_ = std::string(prefix);
    const std::string k_attack = p_ + "_attack_ms", k_decay = p_ + "_decay_ms", k_sustain = p_ + "_sustain",
                      k_release = p_ + "_release_ms";
    const float attack = static_cast<float>(param_value(ctx.view, k_attack));
    const float decay = static_cast<float>(param_value(ctx.view, k_decay));
    const float S = static_cast<float>(param_value(ctx.view, k_sustain));
    const float release = static_cast<float>(param_value(ctx.view, k_release));
    const wx::Painter p = ui.painter();
    const Rect graph{rect.left, rect.top, rect.right - 70.0f, rect.bottom};
    p.rect_filled(to_wx(graph), wx::CornerRadii::same(5.0f), vcol::field);
    // The curve sits inside the graph with 8 points free at left, right and bottom and 16 at the
    // top. Level 1 lies at B - H, level 0 at B.
    const float L = rect.left + 8.0f, W = (rect.right - 70.0f) - rect.left - 16.0f, B = rect.bottom - 8.0f,
                H = B - (rect.top + 16.0f);
    const EnvelopeGeometry g = vintrel_envelope_geometry(attack, decay, release);
    auto X = [&](float units) { return L + units / g.span * W; };
    auto Y = [&](float v) { return B - v * H; };

    std::vector<wx::Vec2> curve;
    curve.reserve(58);
    curve.push_back({L, B});
    // The exponential aims at 1.3 and is cut off on its way: at t = 1 it gives 1.3 x (1 - 0.231),
    // about 1.0, so the attack reaches full level exactly where the decay begins.
    for (int k = 1; k <= 16; ++k) {
        const float t = static_cast<float>(k) / 16.0f;
        curve.push_back({X(t * g.a), Y(std::min(1.0f, 1.3f * (1.0f - std::exp(-1.466f * t))))});
    }
    // Starts at k = 1 because the attack's last point already is the peak. At t = 1, exp(-4.6)
    // leaves about 1% of the distance to the sustain level.
    for (int k = 1; k <= 20; ++k) {
        const float t = static_cast<float>(k) / 20.0f;
        curve.push_back({X(g.a + t * g.d), Y(S + (1.0f - S) * std::exp(-4.6f * t))});
    }
    // Starts at k = 0, unlike the decay: that extra point at level S draws the flat sustain
    // stretch from the end of the decay.
    for (int k = 0; k <= 20; ++k) {
        const float t = static_cast<float>(k) / 20.0f;
        curve.push_back({X(g.a + g.d + 0.35f + t * g.r), Y(S * std::exp(-4.6f * t))});
    }
    const float fill = std::clamp(0.22f + 0.3f * level, 0.0f, 1.0f);
    // A NaN level passes through the clamp, so it is replaced by the resting opacity 0.22 before
    // the cast to a byte, which has no defined result for NaN.
    const auto top = vintrel_alpha(colour, static_cast<std::uint8_t>(255.0f * (std::isnan(fill) ? 0.22f : fill)));
    const auto base = vintrel_alpha(colour, 5);
    std::vector<wx::MeshVertex> verts;
    std::vector<std::uint32_t> idx;
    // Each curve point adds two vertices, 2k on the curve and 2k + 1 below it on the base line.
    // Two triangles join them to the pair before: k = 1 gives 0, 1, 2 and 1, 2, 3.
    for (std::size_t k = 0; k < curve.size(); ++k) {
        verts.push_back({curve[k], top});
        verts.push_back({{curve[k].x, B}, base});
        if (k > 0) {
            const auto v = static_cast<std::uint32_t>(2 * k);
            idx.insert(idx.end(), {v - 2, v - 1, v, v - 1, v, v + 1});
        }
    }
    p.mesh(verts, idx);
    p.polyline(curve, {1.8f, colour});
    if (level > 0.001f) p.line_segment({rect.left + 2.0f, B - level * H}, {rect.left + 6.0f, B - level * H}, {3.0f, colour});
    paint_vintrel_caption(p, {rect.left + 8.0f, rect.top + 9.0f}, wx::Align2::left_center(), title, vcol::dim);

    // The middle handle stands for both decay (x) and sustain (y). The release handle stays at the
    // right edge, because the axis is always scaled to the whole span.
    const wx::Vec2 points[3] = {{X(g.a), B - H}, {X(g.a + g.d), B - S * H}, {L + W, B}};
    const std::string* time_keys[3] = {&k_attack, &k_decay, &k_release};
    for (int h = 0; h < 3; ++h) {
        const std::string& key = *time_keys[h];
        const wx::Id id = ui.make_id("qk_envh", prefix, h);
        const wx::Rect hit = wx::Rect::from_center_size(points[h], {18.0f, 18.0f});
        const wx::Response r = ui.interact(hit, id, wx::Sense::click_and_drag());
        const ParamDescriptor* row = vintrel_row(key);
        if (h == 1) {
            const std::string_view keys[2] = {key, k_sustain};
            vintrel_learn_menu(ctx, ui, r, keys, hit);
        } else {
            const std::string_view keys[1] = {key};
            vintrel_learn_menu(ctx, ui, r, keys, hit);
        }
        // The travel maps over the span the curve had when the drag began: the
        // span grows with the segment being dragged, and reading it anew each
        // frame would make the result depend on how fast the pointer moves.
        wx::Memory& mem = ui.ctx().memory();
        const wx::Id span_id = wx::Ui::combine(id, "span");
        if (r.drag_started) mem.insert(span_id, g.span);
        const float* kept = mem.get<float>(span_id);
        // Copies the number out of memory, so the entry can be removed on the next line. The frame
        // in which the drag stops still uses the kept span; the first idle frame after it drops
        // the entry.
        const float span = kept != nullptr && (r.dragged || r.drag_stopped) ? *kept : g.span;
        if (!r.dragged && !r.drag_started && kept != nullptr) mem.remove(span_id);
        const widgets::KnobFrame f =
            run_vintrel_drag(ctx, ui, r, id, key, [&](const widgets::KnobDrag& d, wx::Vec2 travel, bool shift) {
                // Travel is added in axis units and then cubed back to milliseconds. With W = 200
                // and span 1.45, 20 points are 0.145 units, so 1250 ms (0.5) becomes 0.645, about
                // 2683 ms. Shift makes the travel four times finer.
                float u = time_units(static_cast<float>(d.start_value)) + travel.x / W * span / (shift ? 4.0f : 1.0f);
                u = std::clamp(u, 0.0f, 1.0f);
                double ms = static_cast<double>(u) * u * u * 10000.0;
                return row != nullptr ? std::clamp(ms, row->min, row->max) : ms;
            });
        bool active = r.hovered || f.dragging;
        if (h == 1) {
            // A second drag on the same response, under its own id, so one pointer movement sets
            // decay sideways and sustain vertically. Screen y grows downwards, hence the minus; a
            // travel of H covers the full 0 to 1 range.
            const widgets::KnobFrame s = run_vintrel_drag(
                ctx, ui, r, wx::Ui::combine(id, "sustain"), k_sustain, [&](const widgets::KnobDrag& d, wx::Vec2 travel, bool shift) {
                    return std::clamp(d.start_value - static_cast<double>(travel.y) / (shift ? 4.0 * H : H), 0.0, 1.0);
                });
            active = active || s.dragging;
        }
        if (r.double_clicked && row != nullptr) set_vintrel_param(ctx, key, row->default_value);
        p.circle_filled(points[h], active ? 6.5f : 4.5f, active ? wx::Color::white() : colour);
        p.circle_stroke(points[h], active ? 6.5f : 4.5f, {1.0f, vcol::outer});
        // The attack handle sits at rect.top + 16, so its text would land at + 4; the lower limit
        // moves it to + 8.
        if (active)
            p.text({points[h].x, std::max(points[h].y - 12.0f, rect.top + 8.0f)}, wx::Align2::center_center(),
                   vintrel_value_text(row, f.display), {9.5f, wx::Family::monospace}, vcol::bright);
    }
    p.rect_stroke(to_wx(graph), wx::CornerRadii::same(5.0f), {1.0f, vcol::inner});
    const std::string lines[4] = {"A " + vintrel_value_text(vintrel_row(k_attack), attack),
                                  "D " + vintrel_value_text(vintrel_row(k_decay), decay),
                                  "S " + widgets::fixed(widgets::round_half_away(100.0 * S), 0) + "%",
                                  "R " + vintrel_value_text(vintrel_row(k_release), release)};
    for (int i = 0; i < 4; ++i)
        p.text({rect.right - 64.0f, rect.top + 8.0f + 13.0f * static_cast<float>(i)}, wx::Align2::left_center(), lines[i],
               {9.5f, wx::Family::monospace}, vcol::dim);
    // The lamp ends 78 points below the top, so lower rectangles leave it out.
    if (rect.bottom > rect.top + 80.0f)
        draw_vintrel_lamp(ctx, ui, {rect.right - 64.0f, rect.top + 60.0f, rect.right, rect.top + 78.0f}, command, p_ + "_loop",
                          "LOOP", colour);
}

}  // namespace quelvor::panel
