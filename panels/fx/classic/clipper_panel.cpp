/*
 * Draws the clipper panel and holds the arithmetic behind it. The transfer function feeds both the
 * plotted curve and the drive marker, so the marker sits on the curve. The plot is linear in
 * amplitude from 0 to 2 on both axes, and the ceiling drag uses the same scale to turn pixels back
 * into dB. Two things last between frames: the curve cache of the thread and the shown drive level
 * in the effect memory. The meter is painted first because it decides where the graph begins, and
 * the graph's right edge decides where the level history begins.
 */
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <array>
#include <bit>

#include "fx/cards.h"
#include "fx/classic/classic_panels.h"
#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/param_handle.h"
#include "fx/space/space_text.h"
#include "widgets/knob.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_accent = wx::Color::hex(0x9a7bd8);

// The curve of the last plot and parameters drawn on this thread.
struct ClipCurveCache {
    // Plot left, top, width and height, then the ceiling as an amplitude and the shape. Whatever
    // else the curve comes to depend on must be added here, or old points would be drawn.
    std::array<float, 6> key{};
    std::vector<Point> points;
};

// Compares bit patterns because a NaN is not equal to itself: with == a NaN in the key would
// rebuild the curve in every frame.
bool same_bits(const std::array<float, 6>& a, const std::array<float, 6>& b) {
    for (std::size_t i = 0; i < 6; ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    return true;
}

std::string db_text(double v) { return std::fabs(v) < 0.05 ? std::string("0.0 dB") : fmt::format("{:+.1f} dB", v); }

// The square graph of the transfer curve with its ceiling handle and the drive marker; gives the square.
Rect paint_clipper_graph(EffectPanelContext& ctx, const wx::Ui& ui, const CommandContext& command, const Rect& M,
                         float input_db, float ceiling_db, float shape, float drive, wx::Color accent) {
    const wx::Painter p = ui.painter();
    // The graph takes at most 45 % of the width; the rest goes to the level history beside it.
    const float s = std::min(0.45f * M.width(), M.height());
    const Rect G{M.left, M.top, M.left + s, M.bottom};
    const Rect P{G.left + 8.0f, G.top + 24.0f, G.right - 8.0f, G.bottom - 8.0f};
    const float W = P.width(), H = P.height();
    // Amplitude 2 fills the plot, so full scale at 1.0 lies in its middle on both axes.
    auto x_of = [&](float a) { return P.left + a * W / 2.0f; };
    auto y_of = [&](float a) { return P.bottom - a * H / 2.0f; };
    p.rect_filled(to_wx(G), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter gp = p.with_clip(to_wx(G).shrink(1.0f));
    for (float a : {0.5f, 1.0f, 1.5f}) {
        const wx::Stroke st{1.0f, a == 1.0f ? c::rule : k_fine_grid};
        gp.line_segment({x_of(a), P.bottom}, {x_of(a), P.top}, st);
        gp.line_segment({P.left, y_of(a)}, {P.right, y_of(a)}, st);
    }
    // The diagonal is output equal to input; the curve's distance below it is what the clipper
    // removes.
    gp.line_segment({P.left, P.bottom}, {P.right, P.top}, {1.0f, wx::Color::hex(0x3a3e45)});

    const float ceiling = std::pow(10.0f, ceiling_db / 20.0f);
    thread_local ClipCurveCache cache;
    const std::array<float, 6> key{P.left, P.top, W, H, ceiling, shape};
    // The 161 points are computed again only when the plot or a parameter has changed. Empty
    // points mean that nothing is cached yet, so the zeroed key is not compared.
    if (cache.points.empty() || !same_bits(cache.key, key)) {
        cache.points = clipper_curve_points(P, ceiling_db, shape);
        cache.key = key;
    }
    const std::vector<Point> curve = cache.points;
    fill_under(gp, curve, P.bottom, with_opacity(accent, 40), with_opacity(accent, 5));
    stroke_polyline(gp, curve, 2.0f, accent);

    // The handle's height is linear in amplitude: a ceiling of -6 dB, about 0.5, lies a quarter of
    // the way up the plot.
    const float yc = P.bottom - ceiling * H / 2.0f;
    const HandleResponse h = drag_param_handle(
        ctx.panel, ui, command, "clip_ceil", {P.left, yc - 6.0f, P.right, yc + 6.0f}, "ceiling_db",
        [H](double start, wx::Vec2 d, bool shift) { return clipper_ceiling_drag(start, d.y, H, shift); },
        wx::CursorIcon::resize_ns);
    const Point line[2] = {{P.left, yc}, {P.right, yc}};
    paint_dashed_line(gp, line, h.active() ? wx::Stroke{1.5f, accent} : wx::Stroke{1.0f, with_opacity(accent, 191)}, 4.0f,
                      3.0f);
    gp.text({P.right - 4.0f, yc + 9.0f}, Align2::right_center(), "ceiling " + db_text(ceiling_db), mono(9.0f), accent);
    // The marker disappears once the falling display level is down to 0.003, since the decay only
    // approaches zero.
    if (drive > 0.003f) {
        // Input above 2 is drawn at the right edge, where the plot ends.
        const float a = std::min(drive, 2.0f);
        const float out = clipper_transfer(a, ceiling_db, shape);
        // Runs from the diagonal to the curve, so its length is the clipped amount. Drive 1.5 with
        // a 0 dB ceiling and shape 0 draws it from 1.5 down to 1.0.
        gp.line_segment({x_of(a), y_of(a)}, {x_of(a), y_of(out)}, {2.0f, c::reduction});
        gp.circle_filled({x_of(a), y_of(out)}, 4.0f, wx::Color::white());
    }
    const wx::Rect cap = paint_caption(gp, P.left, G.top + 10.0f, Align2::left_center(), "CURVE", c::caption);
    const std::string drive_text = "drive " + db_text(input_db);
    // The drive text is left out unless 14 px remain between it and the caption.
    if (P.right >= cap.max.x + 14.0f + gp.text_size(drive_text, mono(9.0f)).x)
        gp.text({P.right, G.top + 10.0f}, Align2::right_center(), drive_text, mono(9.0f), c::caption);
    paint_well_frame(p, G);
    return G;
}

}  // namespace

float clipper_transfer(float x, float ceiling_db, float shape) noexcept {
    const float c = std::pow(10.0f, ceiling_db / 20.0f);
    const float k = c * std::clamp(shape, 0.0f, 1.0f);
    // Below t the signal passes unchanged; the knee of width k fills the space from there up to
    // the ceiling.
    const float t = c - k;
    float y;
    // Also catches a NaN, for which the plain test k < 1e-6 would be false. A knee this small is
    // treated as a hard clip, which avoids dividing by zero below.
    if (!(k >= 1e-6f)) y = std::min(x, c);
    else y = x <= t ? x : t + k * std::tanh((x - t) / k);
    // Rounding in t + k could end slightly above the ceiling; this keeps the limit exact.
    return std::min(y, c);
}

std::vector<Point> clipper_curve_points(const Rect& P, float ceiling_db, float shape) {
    std::vector<Point> pts;
    pts.reserve(161);
    // Both ends are included, so 160 intervals need 161 points; point 80 is input 1, the middle of
    // the plot.
    for (int i = 0; i <= 160; ++i) {
        const float x = static_cast<float>(i) / 160.0f * 2.0f;
        pts.push_back({P.left + x * 0.5f * P.width(), P.bottom - clipper_transfer(x, ceiling_db, shape) * 0.5f * P.height()});
    }
    return pts;
}

double clipper_ceiling_drag(double start, float dy, float H, bool shift) noexcept {
    const double a0 = std::pow(10.0, start / 20.0);
    // The drag adds amplitude, not dB, so the line stays under the pointer on the linear plot. The
    // factor 2 / H is the inverse of the plot's scale.
    const double a = a0 - double(dy) * 2.0 / double(std::max(H, 1.0f)) * (shift ? 0.25 : 1.0);
    // The lower limit keeps the logarithm defined when a long drag takes the amplitude to zero or
    // below.
    return 20.0 * std::log10(std::max(a, 0.063));
}

float drive_display_step(float d, float drive) noexcept {
    // The result is stored and fed back in the next frame, so a NaN would otherwise stay for good.
    if (std::isnan(d)) d = 0.0f;
    if (std::isnan(drive)) drive = 0.0f;
    // The fall is a fixed share per call, so its speed follows the frame rate.
    return d < drive ? drive : d + (drive - d) * 0.12f;
}

std::string clipper_latency_text(double rate) {
    // The delay is fixed in samples, so its time shrinks as the rate grows: 1.0 ms at 48000 and
    // 0.5 ms at 96000.
    return fmt::format("{:.1f} ms \u00b7 {} smp", 48.0 / rate * 1000.0, 48);
}

void draw_clipper_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const wx::Color accent = panel_accent(command.bypass, k_accent);
    const DelayBank* taps = ctx.memory.taps.get();
    const bool wide = rect.width() >= 780.0f;
    // The breakpoint, margins and knob sizes equal those of classic_frame, and the strip starts at
    // the same height; a change there needs one here too.
    const float m = wide ? 12.0f : 8.0f, K = wide ? 44.0f : 30.0f, T = wide ? 120.0f : 86.0f;
    const Rect S{rect.left + m, rect.bottom - m - (K + 42.0f), rect.right - m, rect.bottom - m};
    const Rect U{rect.left + m, rect.top + m, rect.right - m, S.top - 8.0f};
    paint_filled_card(p, S);
    const ClassicLayout l = classic_panel_layout(p, U, wide);

    const float clipped = taps != nullptr ? taps->readout(0) : 0.0f;
    const float drive = taps != nullptr ? taps->readout(1) : 0.0f;
    // Advances the stored level by one step, so this must run once per frame; a second draw would
    // make the marker fall faster.
    ctx.memory.clipper_drive = drive_display_step(ctx.memory.clipper_drive, drive);
    const float input_db = static_cast<float>(param_value(ctx.panel.view, "input_db"));
    const float ceiling_db = static_cast<float>(param_value(ctx.panel.view, "ceiling_db"));
    const float shape = static_cast<float>(param_value(ctx.panel.view, "shape"));
    const bool delta = param_value(ctx.panel.view, "delta") > 0.5;

    const SecondText note{"LISTENING TO WHAT IS CLIPPED", accent};
    const float below = paint_level_meter(p, l.centre, "CLIPPED OFF", clipped, 12.0f, true, delta ? &note : nullptr);
    const Rect M{l.centre.left, below, l.centre.right, l.centre.bottom};
    const Rect G = paint_clipper_graph(ctx, ui, command, M, input_db, ceiling_db, shape, ctx.memory.clipper_drive, accent);
    paint_level_gr_graph(p, {G.right + 8.0f, M.top, M.right, M.bottom}, taps, -36.0f, false);

    for (auto [col, key, label, caption] : {std::tuple{l.left, "input_db", "INPUT", "DRIVE IN"},
                                            std::tuple{l.right, "ceiling_db", "CEILING", "NEVER ABOVE"}}) {
        fx_knob(ctx.panel, ui, col.centre_x(), col.centre_y() - 14.0f, l.meter_size, key, label, accent);
        paint_caption(p, col.centre_x(), col.top + 12.0f, Align2::center_center(), caption, c::caption);
    }

    const float sw = S.width(), ky = S.top + 8.0f + K / 2.0f, sc = S.centre_y();
    // The knob receives a pointer to this object, so it must live until the call returns.
    widgets::KnobExtra shape_text{format_clip_shape};
    widgets::draw_param_knob(ctx.panel, const_cast<wx::Ui&>(ui), S.left + 0.155f * sw, ky + 2.0f, K, "shape", "SHAPE",
                             accent, &shape_text);
    fx_knob(ctx.panel, ui, S.left + 0.465f * sw, ky + 2.0f, K, "output_db", "OUTPUT TRIM", accent);
    const float tx0 = S.left + 0.64f * sw, tx1 = tx0 + T;
    fx_toggle(ctx.panel, ui, {tx0, ky - 9.0f, tx1, ky + 13.0f}, "delta", "Delta", accent);
    paint_caption(p, (tx0 + tx1) / 2.0f, ky + 25.0f, Align2::center_center(), "HEAR CLIPPING", c::dim);
    // The two lines are left out when 84 px beside the toggle are not free. A strip from 0 to 600
    // with T = 120 ends the toggle at 504 and shows them; one from 0 to 400 with T = 86 ends it at
    // 342 and does not.
    if (tx1 + 84.0f < S.right) {
        paint_caption(p, tx1 + 14.0f, sc - 8.0f, Align2::left_center(), "4X OVERSAMPLED", c::caption);
        p.text({tx1 + 14.0f, sc + 8.0f}, Align2::left_center(), clipper_latency_text(panel_sample_rate(ctx)), mono(10.0f),
               c::dim);
    }
}

}  // namespace quelvor::panel
