/*
 * Draws a transient shaper's panel: a model hit before and after shaping, a live level and gain
 * view, and two knobs. The hit is calculated from the attack and sustain values alone, so it needs
 * no audio, while the live view reads three tap rings and is left without traces if they are
 * absent. The footer is laid out first because both wells end above it.
 */
#include <algorithm>
#include <cmath>

#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/dynamics_panels.h"
#include "fx/taps.h"
#include "widgets/paint.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_accent = wx::Color::hex(0x57b894);
constexpr wx::Color k_gain = wx::Color::hex(0xe3a545);
constexpr wx::Color k_in = wx::Color::hex(0x6f7886);

}  // namespace

// Squaring t gives the onset more room: u reaches 0.03 at t = 0.316, not at 0.1. Attack gain fades
// out over u from 0 to 0.03 and sustain gain fades in from 0.03 to 0.08, so at 0.03 the gain is
// exactly 1. With A = 6 and u = 0.015, half the attack applies: 3 dB, a factor of about 1.41.
HitPoint one_hit_point(float t, float A, float S) noexcept {
    const float u = 0.3f * t * t;
    const float s = (1.0f - std::exp(-u / 0.004f)) * (0.62f * std::exp(-u / 0.018f) + 0.38f * std::exp(-u / 0.16f));
    // Positive attack scales both curves down, so raising it lowers IN instead of pushing OUT off
    // the plot. Sustain isn't counted here; the clamp in the return limits what it adds.
    const float norm = std::pow(10.0f, std::max(A, 0.0f) / 20.0f) * 0.8f * 1.12f;
    const float wa = std::clamp(1.0f - u / 0.03f, 0.0f, 1.0f);
    const float ws = std::clamp((u - 0.03f) / 0.05f, 0.0f, 1.0f);
    const float g = std::pow(10.0f, (A * wa + S * ws) / 20.0f);
    return {std::clamp(s / norm, 0.0f, 1.0f), std::clamp(s * g / norm, 0.0f, 1.0f)};
}

// The minimum takes over below about 357 px: 300 px would give 126, so 150 is used.
float one_hit_width(float W) noexcept { return std::max(0.42f * W, 150.0f); }

std::string transient_gain_text(float g) { return "GAIN " + signed_db_text(g); }

void draw_transient_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const PanelForm f = panel_form(rect);
    const wx::Color accent = panel_accent(command.bypass, k_accent);
    const DelayBank* taps = ctx.memory.taps.get();
    const float attack = static_cast<float>(param_value(ctx.panel.view, "attack_db"));
    const float sustain = static_cast<float>(param_value(ctx.panel.view, "sustain_db"));
    const float L = rect.left + f.pad, R = rect.right - f.pad;
    const Rect F = paint_footer_card(p, L, R, rect.bottom - f.pad, f);
    const float xs = L + one_hit_width(R - L);
    const Rect A{L, rect.top + f.pad, xs, F.top - 8.0f};
    const Rect B{xs + 8.0f, A.top, R, A.bottom};

    p.rect_filled(to_wx(A), wx::CornerRadii::same(4.0f), c::well);
    {
        const wx::Painter ap = well_painter(ui, A);
        ap.line_segment({A.left, A.top + 20.5f}, {A.right, A.top + 20.5f}, {1.0f, c::rule});
        const float X0 = A.left + 12.0f, PW = A.right - 12.0f - X0, PT = A.top + 28.0f, PB = A.bottom - 18.0f;
        const float PH = PB - PT;
        // This is the square root of 0.1, the t at which one_hit_point passes from attack to
        // sustain. It has to change together with the 0.3 and 0.03 there, or the divider no longer
        // marks the crossover.
        const float xm = X0 + PW * 0.3162278f;
        ap.line_segment({xm, A.top + 20.0f}, {xm, A.bottom}, {1.0f, c::rule});
        ap.rect_filled(to_wx(Rect{A.left, A.top + 21.0f, xm, A.bottom}), {}, with_opacity(accent, 10));
        paint_caption(ap, xm - 6.0f, A.bottom - 9.0f, Align2::right_center(), "ATTACK", c::caption);
        paint_caption(ap, xm + 6.0f, A.bottom - 9.0f, Align2::left_center(), "SUSTAIN", c::caption);
        // One step per 1.5 px, and at least one step so that the division by n below is defined.
        const auto n = static_cast<std::size_t>(std::max(std::floor(PW / 1.5f), 1.0f));
        std::vector<Point> in(n + 1), out(n + 1);
        for (std::size_t i = 0; i <= n; ++i) {
            const float t = float(i) / float(n);
            const HitPoint h = one_hit_point(t, attack, sustain);
            in[i] = {X0 + t * PW, PB - h.in * PH};
            out[i] = {X0 + t * PW, PB - h.out * PH};
        }
        fill_under(ap, in, PB, with_opacity(k_in, 56), with_opacity(k_in, 12));
        stroke_polyline(ap, in, 1.0f, with_opacity(k_in, 204));
        fill_under(ap, out, PB, with_opacity(accent, 51), with_opacity(accent, 7));
        stroke_polyline(ap, out, 2.0f, accent);
        const LegendEntry legend[] = {{"IN", k_in}, {"OUT", accent}};
        paint_legend(ap, A, "ONE HIT", "HIT", legend);
    }
    // The frame follows the contents so that fills reaching the edge don't cover it.
    paint_well_frame(p, A);

    p.rect_filled(to_wx(B), wx::CornerRadii::same(4.0f), c::well);
    {
        const wx::Painter bp = well_painter(ui, B);
        bp.line_segment({B.left, B.top + 20.5f}, {B.right, B.top + 20.5f}, {1.0f, c::rule});
        const float top2 = B.top + 21.0f;
        // The gain strip takes 26 % of the height within 40 to 110 px; 300 px gives 78.
        const float hb = std::clamp(0.26f * (B.bottom - top2), 40.0f, 110.0f);
        const float ymid = top2 + hb;
        bp.line_segment({B.left, ymid + 0.5f}, {B.right, ymid + 0.5f}, {1.0f, c::rule});
        const float yc = (top2 + ymid) / 2.0f;
        bp.line_segment({B.left, yc}, {B.right, yc}, {1.0f, wx::Color::hex(0x3a3e45)});
        // Pixels per dB, leaving 4 px free at the strip's edges when the gain is 12 dB either way.
        // A strip of 78 px gives (39 - 4) / 12, about 2.9.
        const float e = ((ymid - top2) / 2.0f - 4.0f) / 12.0f;
        bp.text({B.right - 5.0f, yc - 12.0f * e + 6.0f}, Align2::right_center(), "+12", mono(8.0f), c::caption);
        bp.text({B.right - 5.0f, yc + 12.0f * e - 6.0f}, Align2::right_center(), "-12", mono(8.0f), c::caption);
        const Rect level{B.left, ymid, B.right, B.bottom};
        // Rings 0 to 2 are read below, so fewer than three rings leaves out the grid and the
        // traces.
        if (taps != nullptr && taps->ring_count() >= 3) {
            const TapGraph view{taps, level, 240, -60.0f, 6.0f};
            widgets::paint_db_grid(bp, to_wx(level), -60.0f, 6.0f, 12.0f);
            paint_dynamics_graph(view, bp, 0, k_in, 0.28f, 0.7f);
            paint_dynamics_graph(view, bp, 1, accent, 0.0f, 1.0f);
            // Ring 2 is treated as signed gain, drawn upwards from the centre line for positive
            // values. The count of 240 matches the level view, so a gain change lines up with the
            // level at the same x.
            const std::vector<float> gain = recent_history(*taps, 2, 240);
            std::vector<Point> pts(240), base(240);
            for (std::size_t i = 0; i < 240; ++i) {
                const float x = B.left + float(i) / 239.0f * B.width();
                pts[i] = {x, yc - std::clamp(gain[i], -12.0f, 12.0f) * e};
                base[i] = {x, yc};
            }
            fill_between_curves(bp, pts, base, with_opacity(k_gain, 76));
            stroke_polyline(bp, pts, 1.3f, k_gain);
        }
        // Without taps the text shows a gain of 0 dB.
        bp.text({B.left + 8.0f, top2 + 10.0f}, Align2::left_center(),
                transient_gain_text(taps != nullptr ? taps->readout(0) : 0.0f), mono(9.5f), k_gain);
        const LegendEntry legend[] = {{"IN", k_in}, {"OUT", accent}, {"GAIN", k_gain}};
        paint_legend(bp, B, "LEVEL \u00b7 GAIN APPLIED", "LEVEL", legend);
    }
    paint_well_frame(p, B);

    // Distance between the knob centres, capped at half the footer's width so that they move
    // together in a narrow panel.
    const float d = std::min((R - L) / 2.0f, 90.0f + f.knob);
    const float ky = F.top + 8.0f + f.knob / 2.0f + 2.0f;
    fx_knob(ctx.panel, ui, (L + R) / 2.0f - d / 2.0f, ky, f.knob, "attack_db", "ATTACK", accent);
    fx_knob(ctx.panel, ui, (L + R) / 2.0f + d / 2.0f, ky, f.knob, "sustain_db", "SUSTAIN", accent);
}

}  // namespace quelvor::panel
