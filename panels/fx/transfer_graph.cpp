/*
 * Computes a compressor's static curve and draws it with three draggable handles and a live dot.
 * One function gives the output level for an input level; the curve, the knee highlight and both
 * round handles take their positions from it, so they stay on the same line. Each handle passes
 * pointer travel to a pure function that turns it into a new parameter value. The dot is painted
 * by a separate call that reads the taps and uses the same axes.
 */
#include "fx/transfer_graph.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "fx/controls.h"
#include "fx/param_handle.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

float pixel_line(float v) { return std::round(v) + 0.5f; }

void paint_handle_marker(const wx::Painter& p, Point at, bool active, bool idle_visible, wx::Color accent) {
    if (active) {
        p.circle(to_wx(at), 6.0f, c::well, wx::Stroke{2.0f, wx::Color::white()});
    } else if (idle_visible) {
        p.circle(to_wx(at), 5.0f, c::well, wx::Stroke{2.0f, accent});
    }
}

}  // namespace

// c is the share of each dB over the threshold that is removed, 0 for ratios of 1 or less. With
// threshold -18, ratio 3 and no makeup, an input of 0 is 18 dB over, loses 12 and leaves at -12.
// Inside a 6 dB knee the loss is quadratic: 0.5 dB at the threshold and 2 dB at 3 dB above it,
// which equals the straight branch there, so the two join without a step.
float transfer_curve_point(float in, const TransferParams& t) noexcept {
    const float d = in - t.threshold;
    const float c = 1.0f - 1.0f / std::max(t.ratio, 1.0f);
    float r = 0.0f;
    // The test for a positive knee also keeps the division by t.knee below from meeting zero.
    if (t.knee > 0.0f && t.knee >= 2.0f * std::fabs(d)) {
        const float e = d + t.knee / 2.0f;
        r = c * e * e / (2.0f * t.knee);
    } else if (d > 0.0f) {
        r = c * d;
    }
    return in - r + t.makeup;
}

std::vector<Point> transfer_curve_points(const TransferAxes& a, const TransferParams& t) {
    std::vector<Point> pts;
    pts.reserve(161);
    for (int i = 0; i <= 160; ++i) {
        const float in = -60.0f + 66.0f * static_cast<float>(i) / 160.0f;
        const float y = std::min(a.g.bottom + 20.0f, std::max(a.g.top - 20.0f, a.y(transfer_curve_point(in, t))));
        pts.push_back({a.x(in), y});
    }
    return pts;
}

std::vector<Point> knee_highlight_points(const TransferAxes& a, const TransferParams& t) {
    std::vector<Point> pts;
    if (!(t.knee > 0.2f)) return pts;
    pts.reserve(25);
    for (int j = 0; j <= 24; ++j) {
        // Runs from half a knee below the threshold to half above: -21 to -15 dB in 0.25 dB steps
        // for the default values.
        const float in = t.threshold - t.knee / 2.0f + t.knee * static_cast<float>(j) / 24.0f;
        pts.push_back({a.x(in), a.y(transfer_curve_point(in, t))});
    }
    return pts;
}

// Sits at the lower end of the knee, where the reduction is still 0, so the handle lies at input
// level plus makeup.
Point knee_handle_point(const TransferAxes& a, const TransferParams& t) noexcept {
    const float in = t.threshold - t.knee / 2.0f;
    return {a.x(in), a.y(transfer_curve_point(in, t))};
}

// The input is fixed at +3 dB, so the handle moves only vertically. The default values put it at 3
// - 14 = -11 dB.
Point ratio_handle_point(const TransferAxes& a, const TransferParams& t) noexcept {
    return {a.x(3.0f), a.y(transfer_curve_point(3.0f, t))};
}

// In a graph 660 px wide, 10 px of travel is 1 dB, or 0.25 dB with shift. No parameter range is
// applied here.
double threshold_drag_value(double start, float travel_x, float graph_width, bool shift) noexcept {
    return start + double(travel_x) * 66.0 / double(graph_width) * (shift ? 0.25 : 1.0);
}

// The handle is half a knee from the threshold, hence the factor 2; the minus sign makes a drag to
// the left widen the knee. At 660 px wide, 10 px to the left adds 2 dB.
double knee_drag_value(double start, float travel_x, float graph_width) noexcept {
    return start - 2.0 * double(travel_x) * 66.0 / double(graph_width);
}

// Works on the output's rise above the threshold at the +3 dB handle, so the handle follows the
// pointer. With threshold -18 and ratio 3, o is 21 and the rise 7; 35 px down in a graph 660 px
// high takes away 3.5, giving 21 / 3.5 = 6. Limiting the rise to o / 20 up to o keeps the ratio
// within 1 to 20, and the floor of 1 on o keeps it positive for high thresholds.
double ratio_drag_value(double start, float threshold, float travel_y, float graph_height) noexcept {
    const double o = std::max(3.0 - double(threshold), 1.0);
    const double rise0 = o / std::max(start, 1.0);
    const double dy = double(travel_y) * 66.0 / double(graph_height);
    const double rise = std::min(o, std::max(o / 20.0, rise0 - dy));
    return o / rise;
}

std::string ratio_text(float ratio) { return fmt::format("{:.1f}:1", ratio); }

void draw_transfer_graph(PanelContext& ctx, const wx::Ui& ui, const wx::Painter& gp, const Rect& g,
                         const TransferParams& t, wx::Color accent, const CommandContext& command) {
    const TransferAxes a{g};
    // 1. Grid, labels along the bottom only.
    for (float v : {-48.0f, -36.0f, -24.0f, -12.0f, 0.0f}) {
        const wx::Color col = v == 0.0f ? c::rule : wx::Color::hex(0x1a1c20);
        const float X = pixel_line(a.x(v)), Y = pixel_line(a.y(v));
        gp.line_segment({X, g.top}, {X, g.bottom}, {1.0f, col});
        gp.line_segment({g.left, Y}, {g.right, Y}, {1.0f, col});
        gp.text({a.x(v) + 3.0f, g.bottom - 7.0f}, Align2::left_center(), fmt::format("{:.0f}", v), mono(8.0f),
                c::caption);
    }
    // 2. Unity.
    gp.line_segment({a.x(-60.0f), a.y(-60.0f)}, {a.x(6.0f), a.y(6.0f)}, {1.0f, wx::Color::hex(0x3a3e45)});
    // 3-5. Curve, its fill and line.
    const std::vector<Point> curve = transfer_curve_points(a, t);
    fill_under(gp, curve, g.bottom, with_opacity(accent, 40), with_opacity(accent, 5));
    stroke_polyline(gp, curve, 2.0f, accent);
    // 6. Knee highlight.
    const std::vector<Point> knee = knee_highlight_points(a, t);
    if (!knee.empty()) stroke_polyline(gp, knee, 4.0f, with_opacity(accent, 89));

    // 7. Threshold.
    const float xt = a.x(t.threshold);
    // The grab strip is 12 px wide over the full height although the line is thin. The handle runs
    // before the line is painted because its active state picks the stroke.
    const HandleResponse thr = drag_param_handle(
        ctx, ui, command, "thr", {xt - 6.0f, g.top, xt + 6.0f, g.bottom}, "threshold_db",
        [w = g.width()](double s, wx::Vec2 d, bool shift) { return threshold_drag_value(s, d.x, w, shift); },
        wx::CursorIcon::resize_ew);
    const Point line[2] = {{xt, g.top}, {xt, g.bottom}};
    paint_dashed_line(gp, line, thr.active() ? wx::Stroke{1.5f, accent} : wx::Stroke{1.0f, with_opacity(accent, 178)},
                      4.0f, 3.0f);
    paint_caption(gp, xt + 5.0f, g.top + 30.0f, Align2::left_center(), "THRESH", with_opacity(accent, 229));

    // 8. Knee.
    const Point kp = knee_handle_point(a, t);
    const HandleResponse kh = drag_param_handle(
        ctx, ui, command, "knee", {kp.x - 8.0f, kp.y - 8.0f, kp.x + 8.0f, kp.y + 8.0f}, "knee_db",
        [w = g.width()](double s, wx::Vec2 d, bool) { return knee_drag_value(s, d.x, w); }, wx::CursorIcon::resize_ew);
    // The idle marker is hidden within 8 px of the threshold line, which at 660 px wide means a
    // knee of 1.6 dB or less. The handle itself is still run, and its marker shows while active.
    paint_handle_marker(gp, kp, kh.active(), std::fabs(kp.x - xt) > 8.0f, accent);

    // 9. Ratio.
    const Point q = ratio_handle_point(a, t);
    const HandleResponse rh = drag_param_handle(
        ctx, ui, command, "ratio", {q.x - 9.0f, q.y - 9.0f, q.x + 9.0f, q.y + 9.0f}, "ratio",
        [h = g.height(), thr_db = t.threshold](double s, wx::Vec2 d, bool) {
            return ratio_drag_value(s, thr_db, d.y, h);
        },
        wx::CursorIcon::resize_ns);
    paint_handle_marker(gp, q, rh.active(), true, accent);
    gp.text({q.x - 9.0f, q.y + 12.0f}, Align2::right_center(), ratio_text(t.ratio), mono(9.0f), c::dim);

    // 10. Titles.
    const wx::Rect title = paint_caption(gp, g.left + 8.0f, g.top + 10.0f, Align2::left_center(), "TRANSFER", c::caption);
    constexpr std::string_view units = "out / in dB";
    // The units are left out when they would come closer than 14 px to the title.
    if (g.right - 8.0f >= title.max.x + 14.0f + gp.text_size(units, mono(9.0f)).x)
        gp.text({g.right - 8.0f, g.top + 10.0f}, Align2::right_center(), units, mono(9.0f), c::caption);
}

void paint_operating_point(const wx::Painter& gp, const Rect& g, float makeup, const DelayBank* taps, bool sidechain) {
    if (taps == nullptr) return;
    // Ring 3 is used only when it exists; otherwise the level comes from ring 0. The next check
    // covers a bank without rings.
    const std::size_t ring = sidechain && taps->ring_count() >= 4 ? 3 : 0;
    if (ring >= taps->ring_count()) return;
    float last[4] = {};
    taps->newest(ring, last);
    float peak = 0.0f;
    for (float v : last)
        if (v > peak) peak = v;
    // The floor of 1e-7 keeps the logarithm finite on silence, giving -140 dB, which the next line
    // drops as off the left edge.
    const float L = 20.0f * std::log10(std::max(peak, 1e-7f));
    if (!(L > -60.0f)) return;
    const float gr = taps->readout(0);
    const TransferAxes a{g};
    const wx::Vec2 dot{a.x(L), a.y(L - gr + makeup)};
    // The line's length is the gain reduction: a peak of 0.5 (-6 dB) with 4 dB of reduction and 2
    // dB of makeup runs from -4 down to the dot at -8.
    gp.line_segment({a.x(L), a.y(L + makeup)}, dot, {2.0f, c::reduction});
    gp.circle_filled(dot, 4.0f, wx::Color::white());
}

}  // namespace quelvor::panel
