/*
 * Draws the stereo imager panel: a square vectorscope on the left, a well with correlation, width
 * and bass mono on the right, and three knobs in the footer. The small functions ahead of
 * draw_imager_panel hold the scope and scale arithmetic and depend only on their arguments. The
 * footer is placed first because its top edge sets the height of both wells. Samples, correlation
 * and side level come from the taps, while width and the mono frequency come from the parameters.
 * The one value carried between frames is the smoothed scope peak in ctx.memory, which steadies
 * the zoom.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/dynamics_panels.h"
#include "fx/taps.h"
#include "widgets/knob.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_accent = wx::Color::hex(0x4fb3c8);
constexpr wx::Color k_bass = wx::Color::hex(0xe3a545);
constexpr wx::Color k_negative = wx::Color::hex(0xe05545);
constexpr wx::Color k_positive = wx::Color::hex(0x4cb87c);
constexpr std::size_t k_pairs = 1536;
constexpr float pi = std::numbers::pi_v<float>;

}  // namespace

// Rises at once and falls by 5 % of the gap per call: from 1.0 towards 0.2 the next value is 0.96.
// The result is never below the new peak, which the scope's scale relies on. Called once per
// frame, it falls faster at higher frame rates.
float scope_peak_step(float smoothed, float peak) noexcept {
    return smoothed < peak ? peak : smoothed + (peak - smoothed) * 0.05f;
}

// Turns the left/right plane by 45 degrees, with screen y growing downwards. Equal channels go
// straight up or down, opposite ones sideways, and a positive left-only sample goes up and to the
// left, towards the L label.
Point scope_point(float cx, float cy, float scale, float l, float r) noexcept {
    return {cx - 0.7071f * (l - r) * scale, cy - 0.7071f * (l + r) * scale};
}

// Opacity climbs with the index from 38 to about 191 of 255, so later samples stand out. n must
// not be 0, since 0 / 0 would reach the cast as NaN.
std::uint8_t scope_dot_alpha(std::size_t i, std::size_t n) noexcept {
    const float a = (float(i) / float(n) * 0.6f + 0.15f) * 255.0f;
    return static_cast<std::uint8_t>(std::clamp(a, 0.0f, 255.0f));
}

// Logarithmic position between 20 Hz (0) and 20 kHz (1), a ratio of 1000; 200 Hz lands at one
// third. Below 20 Hz the result is negative, so the caller draws the bar only from 20 Hz up.
float mono_track_fraction(float hz) noexcept { return std::log(std::max(hz, 1.0f) / 20.0f) / std::log(1000.0f); }

// Prefers the measured side level. At -90 dB or less there is nothing useful to show, and the
// width setting appears as a percentage instead, with 1.0 as 100 %.
std::string imager_width_text(float side_db, float width) {
    if (side_db > -90.0f) return fmt::format("side {:+.1f} dB vs mid", side_db);
    return fmt::format("{:.0f} %", 100.0f * width);
}

void draw_imager_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const PanelForm f = panel_form(rect);
    const wx::Color accent = panel_accent(command.bypass, k_accent);
    const DelayBank* taps = ctx.memory.taps.get();
    const float width = static_cast<float>(param_value(ctx.panel.view, "width"));
    const float mono_below = static_cast<float>(param_value(ctx.panel.view, "mono_below"));
    const float left = rect.left + f.pad, top = rect.top + f.pad, right = rect.right - f.pad,
                bottom = rect.bottom - f.pad;
    const Rect footer = paint_footer_card(p, left, right, bottom, f);
    const float gb = footer.top - 8.0f;
    // The scope is square and takes at most half the width, which leaves the rest to the
    // right-hand well.
    const float side = std::min(gb - top, (right - left) / 2.0f);
    const Rect S{left, top, left + side, gb};
    p.rect_filled(to_wx(S), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter sp = well_painter(ui, S);

    const float cx = S.centre_x(), cy = S.centre_y();
    const float rad = std::min(S.width(), S.height()) / 2.0f - 16.0f;
    // Offset along each axis of a point rad away at 45 degrees, so the diagonals are as long as
    // the upright and level axes.
    const float k = 0.7071f * rad;
    for (float s : {0.5f, 1.0f}) {
        const wx::Vec2 d[4] = {{cx, cy - s * rad}, {cx + s * rad, cy}, {cx, cy + s * rad}, {cx - s * rad, cy}};
        sp.polyline(d, {1.0f, c::rule}, true);
    }
    sp.line_segment({cx, cy - rad}, {cx, cy + rad}, {1.0f, c::rule});
    sp.line_segment({cx - rad, cy}, {cx + rad, cy}, {1.0f, k_fine_grid});
    sp.line_segment({cx - k, cy - k}, {cx + k, cy + k}, {1.0f, k_fine_grid});
    sp.line_segment({cx + k, cy - k}, {cx - k, cy + k}, {1.0f, k_fine_grid});
    paint_caption(sp, cx - k - 4.0f, cy - k - 6.0f, Align2::center_center(), "L", c::dim);
    paint_caption(sp, cx + k + 4.0f, cy - k - 6.0f, Align2::center_center(), "R", c::dim);
    paint_caption(sp, cx, cy - rad - 8.0f, Align2::center_center(), "MID", c::caption);

    // The -120 start value stays until the taps have run, which makes the width text fall back to
    // the percentage.
    float corr = 0.0f, side_db = -120.0f;
    if (taps != nullptr && taps->ring_count() >= 2) {
        corr = taps->readout(0);
        if (taps_have_run(*taps)) side_db = taps->readout(1);
        std::array<float, k_pairs> l{}, r{};
        taps->newest(0, l);
        taps->newest(1, r);
        float peak = 0.0001f;
        // The peak starts slightly above zero, so silence still yields a positive value.
        for (std::size_t i = 0; i < k_pairs; ++i) peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
        ctx.memory.scope_peak = scope_peak_step(ctx.memory.scope_peak, peak);
        // A sample with both channels at the peak lies 1.414 times the peak from the centre.
        // Dividing by 1.5 puts it at 94 % of rad, so dots stay inside the frame. The 0.001 floor
        // limits the zoom on near silence.
        const float scale = rad / (std::max(ctx.memory.scope_peak, 0.001f) * 1.5f);
        std::vector<wx::MeshVertex> verts;
        std::vector<std::uint32_t> idx;
        verts.reserve(k_pairs * 4);
        idx.reserve(k_pairs * 6);
        for (std::size_t i = 0; i < k_pairs; ++i) {
            const Point q = scope_point(cx, cy, scale, l[i], r[i]);
            const wx::Color col = with_opacity(accent, scope_dot_alpha(i, k_pairs));
            // Taken before the four corners are added, so it is the index of this dot's first
            // vertex.
            const auto b = static_cast<std::uint32_t>(verts.size());
            verts.push_back({{q.x - 0.8f, q.y - 0.8f}, col, {}});
            verts.push_back({{q.x + 0.8f, q.y - 0.8f}, col, {}});
            verts.push_back({{q.x + 0.8f, q.y + 0.8f}, col, {}});
            verts.push_back({{q.x - 0.8f, q.y + 0.8f}, col, {}});
            // Two triangles that share the diagonal from corner 0 to corner 2 make up the square
            // dot.
            for (std::uint32_t j : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(b + j);
        }
        sp.mesh(verts, idx);
    }
    paint_caption(sp, left + 8.0f, top + 10.0f, Align2::left_center(), "VECTORSCOPE", c::caption);
    paint_well_frame(p, S);

    const Rect Q{S.right + 8.0f, top, right, gb};
    p.rect_filled(to_wx(Q), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter qp = well_painter(ui, Q);
    paint_caption(qp, Q.left + 8.0f, top + 10.0f, Align2::left_center(), "CORRELATION", c::caption);
    const Rect B{Q.left + 14.0f, top + 24.0f, right - 14.0f, top + 38.0f};
    paint_bipolar_bar(qp, B, corr, k_negative, k_positive);
    qp.text({B.left, top + 46.0f}, Align2::left_center(), "-1", mono(8.5f), c::caption);
    qp.text({B.centre_x(), top + 46.0f}, Align2::center_center(), "0", mono(8.5f), c::caption);
    qp.text({B.right, top + 46.0f}, Align2::right_center(), "+1", mono(8.5f), c::caption);
    qp.text({right - 14.0f, top + 10.0f}, Align2::right_center(), fmt::format("{:+.2f}", corr), mono(10.0f),
            corr < 0.0f ? k_negative : c::bright);

    paint_caption(qp, Q.left + 8.0f, top + 64.0f, Align2::left_center(), "WIDTH", c::caption);
    qp.text({right - 14.0f, top + 64.0f}, Align2::right_center(), imager_width_text(side_db, width), mono(9.5f), c::dim);
    const float gx = B.centre_x();
    // The gauge stands 30 px above the well's bottom, clear of the mono track, but never higher
    // than 104 px below the top, where the text rows end.
    const float gy = std::max(gb - 30.0f, top + 104.0f);
    const float R = std::max(std::min(B.width() / 2.0f, gy - (top + 64.0f) - 16.0f), 10.0f);
    // The angle is in radians from straight up, positive to the right, so the arc runs from -pi/2
    // to pi/2.
    auto at = [&](float a) { return wx::Vec2{gx + R * std::sin(a), gy - R * std::cos(a)}; };
    std::vector<wx::Vec2> arc;
    for (int i = 0; i <= 40; ++i) arc.push_back(at(float(i) * pi / 40.0f - pi / 2.0f));
    qp.polyline(arc, {1.0f, c::rule});
    qp.line_segment({gx, gy}, {gx - 0.7071f * R, gy - 0.7071f * R}, {1.0f, c::rule});
    qp.line_segment({gx, gy}, {gx + 0.7071f * R, gy - 0.7071f * R}, {1.0f, c::rule});
    // Half the fan's opening. Width 1 gives pi/4, which meets the two 45 degree guide lines; width
    // 2 or more opens the full half circle.
    const float b = std::clamp(width / 2.0f, 0.0f, 1.0f) * pi / 2.0f;
    // Near zero the fan would collapse into a sliver, so mono is shown as one upright line.
    if (b > 0.01f) {
        std::vector<wx::Vec2> fan{{gx, gy}};
        for (int i = 0; i <= 40; ++i) fan.push_back(at(float(i) * 2.0f * b / 40.0f - b));
        // A fan wider than a half turn is not convex: fill it as triangles from the centre.
        std::vector<wx::MeshVertex> verts;
        std::vector<std::uint32_t> idx;
        const wx::Color fill = with_opacity(accent, 56);
        for (const wx::Vec2& v : fan) verts.push_back({v, fill, {}});
        // Vertex 0 is the centre; each triangle joins it to two neighbouring arc points, 40
        // triangles in all.
        for (std::uint32_t i = 1; i + 1 < verts.size(); ++i) idx.insert(idx.end(), {0u, i, i + 1});
        qp.mesh(verts, idx);
        qp.polyline(fan, {1.5f, accent}, true);
    } else {
        qp.line_segment({gx, gy}, {gx, gy - R}, {2.0f, accent});
    }

    const Rect track{Q.left + 14.0f, gb - 20.0f, right - 14.0f, gb - 12.0f};
    qp.rect_filled(to_wx(track), wx::CornerRadii::same(2.0f), wx::Color::hex(0x2a2e33));
    // A mono frequency under 20 Hz means off, and the empty track remains.
    if (mono_below >= 20.0f) {
        const float xm = track.left + track.width() * mono_track_fraction(mono_below);
        qp.rect_filled(to_wx(Rect{track.left, track.top, xm, track.bottom}), wx::CornerRadii::same(2.0f), k_bass);
        paint_caption(qp, xm + 6.0f, gb - 27.0f, Align2::left_center(), "MONO BELOW " + widgets::format_hz(mono_below),
                      k_bass);
    } else {
        paint_caption(qp, Q.left + 14.0f, gb - 27.0f, Align2::left_center(), "BASS MONO OFF", c::caption);
    }
    paint_well_frame(p, Q);

    // The cells shrink to a third of the width on narrow panels. Starting 1.5 cells left of the
    // middle centres the group of three.
    const float cell = std::min((right - left) / 3.0f, f.knob + 60.0f);
    const float start = (left + right) / 2.0f - 1.5f * cell;
    const float ky = footer.top + 8.0f + f.knob / 2.0f + 2.0f;
    auto& mut = const_cast<wx::Ui&>(ui);
    fx_knob(ctx.panel, ui, start + 0.5f * cell, ky, f.knob, "width", "WIDTH", accent);
    // The knob receives this by address, so it has to be a named local that lives through the
    // call.
    const widgets::KnobExtra hz_or_off{[](double v) { return widgets::hz_or_off_text(v); }};
    widgets::draw_param_knob(ctx.panel, mut, start + 1.5f * cell, ky, f.knob, "mono_below", "MONO BELOW", k_bass,
                             &hz_or_off);
    fx_knob(ctx.panel, ui, start + 2.5f * cell, ky, f.knob, "output_db", "OUTPUT", accent);
}

}  // namespace quelvor::panel
