/*
 * Draws the chorus panel: two cycles of the left and right delay-time curves over a millisecond
 * grid, with a knob row below. The parameters give the delay and depth, chorus_axis turns them
 * into a grid range, and y_of maps milliseconds to pixels for the grid, the centre line and the
 * moving markers. The markers take their phase from the tap bank, while the curves depend on the
 * parameters alone. Painting runs from back to front, so header and frame come after the curves.
 */
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/dynamics_panels.h"
#include "widgets/paint.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_accent = wx::Color::hex(0x5b8def);
constexpr wx::Color k_right = wx::Color::hex(0x4fb3c8);

constexpr KnobCell k_knobs[] = {{"rate_hz", "RATE"}, {"depth_ms", "DEPTH"}, {"delay_ms", "DELAY"},
                                {"feedback", "FEEDBACK"}, {"mix", "MIX"}};

std::vector<Point> to_points(const std::vector<wx::Vec2>& v) {
    std::vector<Point> out;
    out.reserve(v.size());
    for (wx::Vec2 p : v) out.push_back({p.x, p.y});
    return out;
}

}  // namespace

ChorusAxis chorus_axis(float delay, float depth) noexcept {
    ChorusAxis a;
    // The margin is at least 1 ms, so at depth 0 the range still has a height and y_of does not
    // divide by zero.
    a.margin = std::max(0.35f * depth, 1.0f);
    a.span = 2.0f * (depth + a.margin);
    // Takes the first step of 0.5, 1, 2 or 5 ms that cuts the span into at most nine parts, else
    // 10 ms.
    a.step = 2.0f * a.span <= 9.0f ? 0.5f : a.span <= 9.0f ? 1.0f : a.span / 2.0f <= 9.0f ? 2.0f
           : a.span / 5.0f <= 9.0f ? 5.0f : 10.0f;
    // Rounds the ends outwards to whole steps, with the low end not below 0 ms. Delay 10 and depth
    // 4 give margin 1.4, span 10.8 and step 2, so 4.6 becomes lo = 4 and 15.4 becomes hi = 16.
    a.lo = std::floor(std::max(delay - depth - a.margin, 0.0f) / a.step) * a.step;
    a.hi = std::ceil((delay + depth + a.margin) / a.step) * a.step;
    return a;
}

std::string chorus_note(float rate, float depth, float feedback) {
    // The floor of 0.01 Hz limits the shown period to 100 s and avoids a division by zero.
    const double period = 1.0 / std::max(double(rate), 0.01);
    // A sine sweep of the delay changes fastest at 2*pi*rate*depth ms per second; divided by 1000
    // this is the pitch ratio's distance from 1. Rate 1 Hz and depth 3 ms give 1.0188, about 32
    // cents.
    const double cents = 1200.0 * std::log2(1.0 + 2.0 * std::numbers::pi * double(rate) * double(depth) / 1000.0);
    return fmt::format("{:.2f} s per cycle   \u00b1{:.0f} cents{}", period, cents,
                       feedback > 0.01f ? "   feedback on" : "");
}

std::string chorus_grid_label(float v, float step) {
    // The 0.5 ms step needs a decimal; the larger steps fall on whole milliseconds.
    return step < 1.0f ? fmt::format("{:.1f} ms", v) : fmt::format("{:.0f} ms", v);
}

void draw_chorus_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const PanelForm f = panel_form(rect);
    const wx::Color accent = panel_accent(command.bypass, k_accent);
    const DelayBank* taps = ctx.memory.taps.get();
    auto value = [&](std::string_view k) { return static_cast<float>(param_value(ctx.panel.view, k)); };
    const float rate = value("rate_hz"), depth = value("depth_ms"), delay = value("delay_ms"),
                feedback = value("feedback");
    const float left = rect.left + f.pad, top = rect.top + f.pad, right = rect.right - f.pad,
                bottom = rect.bottom - f.pad;
    const Rect footer = paint_footer_card(p, left, right, bottom, f);
    const float gb = footer.top - 8.0f;
    const Rect W{left, top, right, gb};
    p.rect_filled(to_wx(W), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter gp = well_painter(ui, W);
    const Rect P{left + 52.0f, top + 34.0f, right - 12.0f, gb - 14.0f};
    gp.line_segment({left, top + 20.5f}, {right, top + 20.5f}, {1.0f, c::rule});

    const ChorusAxis a = chorus_axis(delay, depth);
    // Values outside the axis are clamped to the plot's edge, so a marker can't leave it.
    auto y_of = [&](float v) { return P.bottom - P.height() * std::clamp((v - a.lo) / (a.hi - a.lo), 0.0f, 1.0f); };
    // The 0.01 tolerance keeps the top grid line when repeated addition overshoots hi by a
    // rounding error.
    for (float v = a.lo; v <= a.hi + 0.01f; v += a.step) {
        const float y = std::round(y_of(v)) + 0.5f;
        gp.line_segment({left, y}, {right, y}, {1.0f, k_fine_grid});
        gp.text({left + 6.0f, y - 6.5f}, Align2::left_center(), chorus_grid_label(v, a.step), mono(8.5f), c::caption);
    }
    // One curve point per two pixels. The lower limit of 0 matters on a very narrow panel, where a
    // negative width must not be cast to unsigned.
    const unsigned n = static_cast<unsigned>(std::max(std::floor(0.5f * P.width()), 0.0f));
    const auto lcurve = to_points(widgets::sine_curve_points(to_wx(P), n, a.lo, a.hi, delay, depth, 2.0f, 0.0f));
    const auto rcurve = to_points(widgets::sine_curve_points(to_wx(P), n, a.lo, a.hi, delay, depth, 2.0f, 0.25f));
    const float yc = y_of(delay);
    const Point centre[2] = {{P.left, yc}, {P.right, yc}};
    paint_dashed_line(gp, centre, {1.0f, c::caption}, 4.0f, 3.0f);
    std::vector<Point> base(lcurve.size());
    // A flat curve at the centre delay, with the left curve's x values, closes both fills.
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = {lcurve[i].x, yc};
    fill_between_curves(gp, lcurve, base, with_opacity(accent, 30));
    fill_between_curves(gp, rcurve, base, with_opacity(k_right, 20));
    stroke_polyline(gp, rcurve, 1.5f, k_right);
    stroke_polyline(gp, lcurve, 2.0f, accent);

    const float phase = taps != nullptr ? taps->readout(0) : 0.0f;
    float pm = std::fmod(phase, 1.0f);
    // fmod keeps the sign of its input, so a negative phase is moved up into 0..1.
    if (pm < 0.0f) pm += 1.0f;
    // The plot holds two cycles, so one phase cycle covers its left half: phase 0.25 lands at an
    // eighth of the width.
    const float x = P.left + P.width() * pm / 2.0f;
    for (auto [colour, offset] : {std::pair{accent, 0.0f}, std::pair{k_right, 0.25f}}) {
        // The right channel runs a quarter cycle ahead, as its curve does. At phase 0 the left
        // marker sits at the delay and the right one at delay + depth. Below 0.5 ms the value is
        // held at 0.5.
        const float d = std::max(delay + depth * std::sin(2.0f * std::numbers::pi_v<float> * (phase + offset)), 0.5f);
        gp.circle_filled({x, y_of(d)}, 4.5f, c::well);
        gp.circle_stroke({x, y_of(d)}, 4.5f, {2.0f, colour});
    }
    const LegendEntry labels[] = {{"LEFT", accent}, {"RIGHT", k_right}};
    paint_graph_header(gp, W, "DELAY TIME", labels, chorus_note(rate, depth, feedback), c::dim);
    paint_well_frame(p, W);
    draw_knob_row(ctx, ui, left, right, footer.top + 8.0f + f.knob / 2.0f + 2.0f, f.knob, 62.0f, k_knobs, accent);
}

}  // namespace quelvor::panel
