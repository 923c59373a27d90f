// The EQ's response graph: grid, analyser and curves before the pointer is
// handled, then the handles, the readout and the hints over them, so that the
// handles show this frame's selection, hover and drag.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "fx/cards.h"
#include "fx/controls.h"
#include "fx/curves.h"
#include "fx/dynamics_frame.h"
#include "fx/eq_panel.h"
#include "fx/taps.h"
#include "param/labels.h"
#include "widgets/drag_serial.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
using wx::Stroke;
namespace c = fx_colour;

constexpr float k_points_per_wheel_line = 40.0f;
constexpr wx::Color k_main = wx::Color::hex(0xf4f1ea);
constexpr wx::Color k_side = wx::Color::hex(0x4fb3c8);
constexpr wx::Color k_listen = wx::Color::hex(0xd9b83c);

// Curves and handles may reach past the plot, so they are painted through a painter clipped to it.
wx::Painter plot_painter(const EqFrame& f) { return f.ui.painter().with_clip(to_wx(f.geo.plot)); }

std::string_view target_of(const EqFrame& f) { return f.command.origin; }

// The curve's x positions and prewarped frequencies.
struct CurveAxis {
    std::vector<float> x;
    std::vector<double> w;
};

// Places a point about every two units of width, with at least 32 segments and both edges
// included: a plot 600 wide gets 301 points. All curves of a frame share these positions, which
// lets them be summed index by index.
CurveAxis curve_axis(const EqGraphGeometry& g, double sr) {
    const int n = std::max(static_cast<int>(std::floor(g.plot.width() / 2.0f)), 32);
    CurveAxis a;
    a.x.resize(static_cast<std::size_t>(n) + 1);
    a.w.resize(a.x.size());
    for (int i = 0; i <= n; ++i) {
        const float x = g.plot.left + static_cast<float>(i) / static_cast<float>(n) * g.plot.width();
        const double f = std::max(g.freq_of(x), 0.0);
        a.x[static_cast<std::size_t>(i)] = x;
        // The frequency is held just under half the sample rate, where the tangent would run to
        // infinity. At 48000 Hz the limit is 23995.2 Hz, and points beyond it repeat the value
        // found there.
        a.w[static_cast<std::size_t>(i)] = std::tan(std::numbers::pi * std::min(f, 0.4999 * sr) / sr);
    }
    return a;
}

// The gain comes in separately from the band because callers need the same band with its static,
// momentary or full dynamic gain. The sections are built once and then evaluated at each prewarped
// frequency.
std::vector<double> response_db(const EqBandSettings& b, double sr, double gain, const CurveAxis& a) {
    const EqResponse r = eq_response_sections(b, sr, gain);
    std::vector<double> out(a.w.size());
    for (std::size_t i = 0; i < a.w.size(); ++i) out[i] = eq_response_power_at(r, a.w[i]);
    return out;
}

std::vector<Point> curve_points(const EqGraphGeometry& g, const CurveAxis& a, const std::vector<double>& v) {
    std::vector<Point> pts(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Both clamps keep steep cuts from producing huge coordinates. With a range of 12 and a
        // half height of 150, -60 dB would lie 750 below the centre; it is held 40 below the plot
        // instead, where the clip hides it.
        const float y = g.centre - static_cast<float>(std::clamp(v[i], -200.0, 200.0) / g.range) * g.half_height;
        pts[i] = {a.x[i], std::clamp(y, g.plot.top - 40.0f, g.plot.bottom + 40.0f)};
    }
    return pts;
}

void paint_db_lines(const EqFrame& f, const wx::Painter& p) {
    const EqGraphGeometry& g = f.geo;
    const float step = eq_grid_step(g.range);
    // The slack of 0.01 keeps the topmost line when repeated float steps overshoot the range
    // slightly.
    for (float v = -g.range; v <= g.range + 0.01f; v += step) {
        // Adding a half after rounding centres the one-unit line between whole coordinates, which
        // keeps it crisp.
        const float y = std::round(g.centre - v / g.range * g.half_height) + 0.5f;
        // The 0 dB line is left out here because paint_eq_graph_back draws it in a brighter
        // colour; its label is still written below.
        if (std::fabs(v) > 0.01f) p.line_segment({g.plot.left, y}, {g.plot.right, y}, {1.0f, wx::Color::hex(0x1a1c20)});
        // At this range only multiples of 6 get a label. The skip comes after the line is drawn,
        // so the grid itself stays complete.
        if (g.range == 12.0f && static_cast<int>(std::trunc(v)) % 6 != 0) continue;
        const std::string text = std::fabs(v) < 0.01f ? std::string("0") : fmt::format("{:+.0f}", v);
        // Labels sit above their line, except near the top edge, where they would be cut off and
        // go below it.
        const float ty = y - 13.0f < g.plot.top ? y + 7.5f : y - 6.5f;
        p.text({g.plot.right - 5.0f, ty}, Align2::right_center(), text, mono(8.5f), c::dim);
    }
}

void paint_analyser(EqFrame& f, const wx::Painter& p) {
    const DelayBank* taps = f.fx.live ? f.fx.memory.taps.get() : nullptr;
    // Index 0 below is the input and index 1 the output, so both rings must exist.
    if (taps == nullptr || taps->ring_count() < 2) return;
    // The cap stops a long pause between frames from reaching the analysers as one large time
    // step.
    const double dt = std::min(frame_time_step(f.ui, f.ui.make_id("eq_spectrum_clock")), 0.1);
    const Rect& plot = f.geo.plot;
    const auto n = static_cast<std::size_t>(std::clamp(std::floor(plot.width() / 2.0f), 64.0f, 640.0f));
    const FreqGraph axis{plot, k_eq_graph_low, k_eq_graph_high};
    const double rate = taps->sample_rate.load(std::memory_order_relaxed);
    struct Look {
        bool shown;
        SpectrumAnalyser* cache;
        wx::Color top, base, line;
        float width;
    };
    const Look looks[2] = {
        {f.state.show_input, &f.fx.memory.input_analyser, wx::Color::premultiplied(0x11, 0x13, 0x15, 40),
         wx::Color::premultiplied(0x03, 0x03, 0x04, 7), wx::Color::premultiplied(0x32, 0x36, 0x3c, 114), 1.0f},
        {f.state.show_output, &f.fx.memory.output_analyser, wx::Color::premultiplied(0x10, 0x24, 0x28, 51),
         wx::Color::premultiplied(0x02, 0x04, 0x04, 5), wx::Color::premultiplied(0x43, 0x98, 0xa9, 216), 1.2f},
    };
    std::vector<Point> pts(n);
    for (std::size_t k = 0; k < 2; ++k) {
        const Look& l = looks[k];
        if (!l.shown) continue;
        // A hidden spectrum is skipped before this call, so its analyser does not advance until it
        // is shown again.
        update_spectrum(*l.cache, *taps, k, rate, axis, n, dt, 4.5);
        const auto& d = l.cache->display;
        // With every column below -120 dB there is nothing to draw, not even a line along the
        // bottom.
        if (std::none_of(d.begin(), d.end(), [](float v) { return v >= -120.0f; })) continue;
        // Each point sits in the middle of its column. Levels map from -84 dB at the bottom to -6
        // dB at the top, so -45 dB lands at half height. The lower limit of -0.02 puts silent
        // columns just under the plot, where the clip hides their line.
        for (std::size_t i = 0; i < n; ++i)
            pts[i] = {plot.left + plot.width() * (static_cast<float>(i) + 0.5f) / static_cast<float>(n),
                      plot.bottom - plot.height() * std::clamp((d[i] + 84.0f) / 78.0f, -0.02f, 1.0f)};
        fill_under(p, pts, plot.bottom, l.top, l.base);
        stroke_polyline(p, pts, l.width, l.line);
    }
}

void paint_band_curves(EqFrame& f, const wx::Painter& p) {
    const EqGraphGeometry& g = f.geo;
    const CurveAxis axis = curve_axis(g, f.sample_rate);
    // Sum a collects stereo, left and mid bands, sum b stereo, right and side bands. They differ
    // only when some active band is placed off stereo.
    std::vector<double> sum_a(axis.x.size(), 0.0), sum_b(axis.x.size(), 0.0);
    bool off_stereo = false;
    std::vector<Point> zero(axis.x.size());
    // This flat line at 0 dB is the other edge of each band's fill.
    for (std::size_t i = 0; i < axis.x.size(); ++i) zero[i] = {axis.x[i], g.centre};

    for (std::size_t n = 0; n < f.bands.size(); ++n) {
        const EqBandSettings& b = f.bands[n];
        if (!b.on) continue;
        const bool selected = f.state.selected_band == n;
        const wx::Color col = b.bypass ? wx::Color::hex(0x6e757f) : eq_band_colour(n);
        const bool gain_type = eq_type_has_gain(b.type);
        // The graph's scale applies to the static gain. The momentary dynamic gain in d is added
        // as it comes, and counts as 0 for a bypassed band or a dynamic range of 0.05 dB or less.
        const double gs = gain_type ? b.gain * g.scale : 0.0;
        const double d = gain_type && std::fabs(b.dyn_range) > 0.05 && !b.bypass ? f.dyn_gain[n] : 0.0;
        const std::vector<double> live = response_db(b, f.sample_rate, d + gs, axis);
        if (!b.bypass) {
            const bool a_side = b.place == k_eq_stereo || b.place == k_eq_left || b.place == k_eq_mid;
            const bool b_side = b.place == k_eq_stereo || b.place == k_eq_right || b.place == k_eq_side;
            // Decibels add where filters follow one another, so +3 and +4 dB at one frequency show
            // as +7. Bypassed bands never get here, though their own outline is still drawn.
            for (std::size_t i = 0; i < live.size(); ++i) {
                if (a_side) sum_a[i] += live[i];
                if (b_side) sum_b[i] += live[i];
            }
            if (b.place != k_eq_stereo) off_stereo = true;
        }
        const bool moving = std::fabs(d) > 0.01;
        const std::vector<Point> live_pts = curve_points(g, axis, live);
        // Without dynamic movement both curves are the same, so the second response is not
        // computed.
        const std::vector<Point> static_pts = moving ? curve_points(g, axis, response_db(b, f.sample_rate, gs, axis)) : live_pts;
        if (!b.bypass)
            fill_between_curves(p, static_pts, zero,
                                with_alpha(col, (selected ? 0.26f : 0.13f) * (eq_is_cut(b.type) ? 0.5f : 1.0f)));
        stroke_polyline(p, static_pts, selected ? 1.5f : 1.0f, with_alpha(col, selected ? 0.95f : 0.55f));
        if (gain_type && std::fabs(b.dyn_range) > 0.05) {
            // The dashed curve shows where the band ends up with its whole dynamic range applied.
            // A band at +2 dB with a range of -6 has it at -4 dB when the scale is 1.
            const auto target = curve_points(g, axis, response_db(b, f.sample_rate, (b.gain + b.dyn_range) * g.scale, axis));
            paint_dashed_line(p, target, Stroke{1.0f, with_alpha(col, 0.55f)}, 3.0f, 3.0f);
            if (moving) {
                fill_between_curves(p, live_pts, static_pts, with_alpha(col, 0.34f));
                stroke_polyline(p, live_pts, 1.6f, col);
            }
        }
    }

    // The side sum goes under the main one. When all active bands are stereo the two are equal and
    // one curve is enough.
    if (off_stereo) stroke_polyline(p, curve_points(g, axis, sum_b), 1.4f, with_alpha(k_side, 0.9f));
    const std::vector<Point> main = curve_points(g, axis, sum_a);
    stroke_polyline(p, main, 5.0f, with_alpha(k_main, 0.1f));
    stroke_polyline(p, main, 2.0f, k_main);
    if (off_stereo) {
        // The second caption starts 12 past the measured end of the first, so the two cannot
        // overlap.
        const wx::Rect first =
            paint_caption(p, g.plot.left + 8.0f, g.plot.top + 9.0f, Align2::left_center(), "LEFT \u00b7 MID", k_main);
        paint_caption(p, first.max.x + 12.0f, g.plot.top + 9.0f, Align2::left_center(), "RIGHT \u00b7 SIDE", k_side);
    }
}

// Bands are painted in index order, so of two overlapping handles the higher number lies on top.
// Within a band the link line and gain dot come first and the disc covers their ends.
void paint_handles(EqFrame& f, const wx::Painter& p) {
    const EqGraphGeometry& g = f.geo;
    const std::optional<std::uint8_t> dragged =
        f.state.drag ? std::optional<std::uint8_t>(f.state.drag->band) : std::nullopt;
    const std::uint32_t solo = eq_solo_number(f.solo);
    for (std::size_t n = 0; n < f.bands.size(); ++n) {
        const EqBandSettings& b = f.bands[n];
        if (!b.on) continue;
        const wx::Color col = eq_band_colour(n);
        const bool selected = f.state.selected_band == n;
        const bool hot = f.hovered == n || dragged == n;
        const Point h = g.handle_of(b);
        if (eq_band_is_dynamic(b)) {
            const Point t = g.dynamic_handle_of(b);
            p.line_segment({h.x, h.y}, {t.x, t.y}, {1.0f, with_alpha(col, 0.7f)});
            // The selected band gets a diamond because its dynamic handle is the one that can be
            // grabbed, see eq_dynamic_hit. On other bands a small dot merely marks the position.
            if (selected) {
                const wx::Vec2 diamond[4] = {{t.x, t.y - 4.5f}, {t.x + 4.5f, t.y}, {t.x, t.y + 4.5f}, {t.x - 4.5f, t.y}};
                p.convex_polygon(diamond, c::well, {1.5f, col});
            } else {
                p.circle_filled({t.x, t.y}, 2.5f, col);
            }
            const float d = f.dyn_gain[n];
            if (!b.bypass && std::fabs(d) > 0.05f) {
                const double r = g.range;
                // The dot shows the gain at this moment, scaled static plus dynamic, held to the
                // graph's range so that it stays visible at the edge.
                const float y = g.y_of(std::clamp(b.gain * g.scale + d, -r, r));
                p.circle_filled({h.x, y}, 3.0f, widgets::mix_colour(col, wx::Color::white(), 0.5f));
            }
        }
        const float r = selected || hot ? 9.0f : 8.0f;
        if (selected) p.circle_filled({h.x, h.y}, r + 5.0f, with_alpha(col, 0.22f));
        if (b.bypass) {
            p.circle_filled({h.x, h.y}, r, c::well);
            p.circle_stroke({h.x, h.y}, r - 0.5f, {1.5f, with_alpha(col, 0.8f)});
        } else {
            p.circle_filled({h.x, h.y}, r, col);
            p.circle_stroke({h.x, h.y}, r - 0.5f, {1.0f, widgets::mix_colour(col, wx::Color::black(), 0.45f)});
        }
        if (selected || hot) p.circle_stroke({h.x, h.y}, 10.0f, {1.5f, wx::Color::white()});
        p.text({h.x, h.y + 0.5f}, Align2::center_center(), std::to_string(n + 1), mono(n < 9 ? 9.5f : 8.0f),
               b.bypass ? col : wx::Color::hex(0x121212));
        static constexpr std::string_view letters[5] = {"", "L", "R", "M", "S"};
        // The bound keeps an unexpected placement value from reading past the five letters.
        if (b.place != k_eq_stereo && b.place < 5)
            paint_caption(p, h.x + r + 4.0f, h.y - r, Align2::left_center(), letters[b.place], col);
        // The solo number counts from 1 and 0 means none, hence the comparison with n + 1.
        if (solo == n + 1) paint_caption(p, h.x, h.y + r + 8.0f, Align2::center_center(), "LISTEN", k_listen);
    }
}

void paint_readout(EqFrame& f, const wx::Painter& p) {
    // The dragged band takes precedence over the hovered one, since a fast drag or a fine one can
    // leave the pointer away from its handle.
    const std::optional<std::uint8_t> band = f.state.drag ? std::optional<std::uint8_t>(f.state.drag->band) : f.hovered;
    if (!band) return;
    const EqBandSettings& b = f.bands[*band];
    const Point h = f.geo.handle_of(b);
    const std::string text = eq_readout_text(b);
    const wx::Vec2 size = p.text_size(text, mono(10.0f));
    const float bw = size.x + 14.0f, bh = size.y + 8.0f;
    const Rect& plot = f.geo.plot;
    // Nested min and max are used in place of std::clamp, which needs its lower bound not to
    // exceed the upper. In a plot narrower than the box the right bound wins.
    const float cx = std::min(std::max(h.x, plot.left + bw / 2.0f + 4.0f), plot.right - bw / 2.0f - 4.0f);
    // The box goes above the handle, or below it when there is no room under the plot's top edge.
    const float cy = h.y - 30.0f < plot.top + 4.0f ? h.y + 28.0f : h.y - 26.0f;
    const wx::Rect box{{cx - bw / 2.0f, cy - bh / 2.0f}, {cx + bw / 2.0f, cy + bh / 2.0f}};
    p.rect(box, wx::CornerRadii::same(3.0f), wx::Color::premultiplied(0x0f, 0x10, 0x12, 235),
           {1.0f, with_alpha(eq_band_colour(*band), 0.8f)});
    p.text({box.min.x + 7.0f, box.min.y + 4.0f}, Align2::left_top(), text, mono(10.0f), c::bright);
}

}  // namespace

std::string eq_readout_text(const EqBandSettings& b) {
    std::string text = widgets::format_hz(b.freq) + "  " + note_name_of_hz(b.freq);
    // Types with gain show it, cuts show their slope instead, and the remaining types go straight
    // from the note name to Q.
    if (eq_type_has_gain(b.type)) text += "   " + widgets::format_param_value(widgets::ValueKind::Db, b.gain);
    else if (eq_is_cut(b.type)) text += fmt::format("   {:.0f} dB/oct", b.slope);
    text += fmt::format("   Q {:.2f}", b.q);
    return text;
}

// Finds the nearest active handle closer than 12. The selected band's distance is reduced by 2, so
// it reaches out to 14 and wins close calls: at 10 against another band's 9 it counts as 8. On
// equal distances the lower index stays.
std::optional<std::uint8_t> eq_band_under_pointer(const EqBands& bands, const EqGraphGeometry& g,
                                                  std::optional<std::uint8_t> selected, Point p) {
    std::optional<std::uint8_t> best;
    float best_d = 0.0f;
    for (std::size_t n = 0; n < bands.size(); ++n) {
        if (!bands[n].on) continue;
        const Point h = g.handle_of(bands[n]);
        float d = std::hypot(p.x - h.x, p.y - h.y);
        if (selected == n) d -= 2.0f;
        if (!(d < 12.0f)) continue;
        if (!best || d < best_d) {
            best = static_cast<std::uint8_t>(n);
            best_d = d;
        }
    }
    return best;
}

std::optional<std::uint8_t> eq_dynamic_hit(std::optional<std::uint8_t> selected, const EqBands& bands,
                                           const EqGraphGeometry& g, Point p) {
    if (!selected || *selected >= bands.size()) return std::nullopt;
    const EqBandSettings& s = bands[*selected];
    // The hit test works on a list of bands, so the selected one is wrapped as a list of one and
    // asked for at index 0. The caller gets back the real index, not that 0.
    const EqBand band{s.freq, s.gain, s.dyn_range, s.type};
    const EqGraphMapping map{{g.plot, k_eq_graph_low, k_eq_graph_high}, g.centre, g.range, g.half_height,
                             static_cast<float>(g.scale)};
    if (!eq_band_hit(std::span<const EqBand>(&band, 1), 0, map, p)) return std::nullopt;
    return selected;
}

// Later layers cover earlier ones: the background is filled first, then grid, zero line, spectrum
// and curves. The fill uses the unclipped painter, the rest the clipped one.
void paint_eq_graph_back(EqFrame& f) {
    const wx::Painter full = f.ui.painter();
    full.rect_filled(to_wx(f.geo.plot), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter p = plot_painter(f);
    freq_grid(p, f.geo.plot, k_eq_graph_low, k_eq_graph_high);
    paint_db_lines(f, p);
    const float zy = std::round(f.geo.centre) + 0.5f;
    p.line_segment({f.geo.plot.left, zy}, {f.geo.plot.right, zy}, {1.0f, wx::Color::hex(0x3a3e45)});
    paint_analyser(f, p);
    paint_band_curves(f, p);
}

// Turns the pointer into selection, drag state and parameter writes. It has to run before
// paint_eq_graph_front, which reads the hover, selection and drag set here. Positions are tested
// against f.bands, which this function never changes itself.
void run_eq_graph_input(EqFrame& f) {
    EqPanelState& s = f.state;
    const EqGraphGeometry& g = f.geo;
    const wx::Ui& ui = f.ui;
    PanelContext& ctx = f.fx.panel;
    const double now = f.fx.gui_time;
    // A single interaction covers the whole plot, and handles are picked by distance. That is why
    // clicks and drags on empty space arrive here too.
    const wx::Response r = ui.interact(to_wx(g.plot), ui.make_id("eq_graph", target_of(f)), wx::Sense::click_and_drag());
    const std::optional<wx::Vec2> ptr = ui.pointer();
    const std::optional<Point> M = ptr ? std::optional<Point>(Point{ptr->x, ptr->y}) : std::nullopt;
    const Point P{r.press_origin.x, r.press_origin.y};

    // 1. Hover.
    wx::CursorIcon hover_cursor = wx::CursorIcon::grab;
    if (r.hovered && M) {
        // The dynamic handle is tried before the band handles, so it can still be grabbed where
        // the two overlap. Drag start uses the same order.
        if (auto dyn = eq_dynamic_hit(s.selected_band, f.bands, g, *M)) {
            f.hovered = dyn;
            hover_cursor = wx::CursorIcon::resize_ns;
        } else {
            f.hovered = eq_band_under_pointer(f.bands, g, s.selected_band, *M);
        }
    }
    // This time stamp keeps the Delete key live, see eq_delete_key_live.
    if (r.hovered || s.drag) s.last_graph_time = now;

    // 2. Drag start.
    if (r.drag_started && ui.button_down(wx::Button::primary)) {
        std::optional<std::uint8_t> band;
        std::uint8_t kind = 0;
        Point handle;
        // The test uses the press position, because the pointer has already moved by the time a
        // drag is recognised and may have left the handle.
        if (auto dyn = eq_dynamic_hit(s.selected_band, f.bands, g, P)) {
            band = dyn;
            kind = 1;
            handle = g.dynamic_handle_of(f.bands[*dyn]);
        } else if (auto hit = eq_band_under_pointer(f.bands, g, s.selected_band, P)) {
            band = hit;
            handle = g.handle_of(f.bands[*hit]);
        }
        // A press on empty space starts no drag and leaves the selection alone.
        if (band) {
            s.selected_band = band;
            EqDrag d;
            d.band = *band;
            d.gesture = widgets::next_drag_serial();
            d.press_x = P.x;
            d.press_y = P.y;
            d.handle_x = handle.x;
            d.handle_y = handle.y;
            // Every later step is computed from this copy and the press position, not from the
            // current values, so rounding and the drag's own writes cannot add up.
            d.at_press = f.bands[*band];
            d.kind = kind;
            s.drag = std::move(d);
        }
    }

    // 3. Dragging.
    auto flush = [&](EqDrag& d) {
        // With nothing staged no write is sent. All flushes of a drag carry the same key, made
        // from its gesture number.
        if (d.pending.empty()) return;
        apply_params_json(ctx, d.pending, widgets::drag_key_of(d.gesture));
        d.pending = json::Value::object();
    };
    if (s.drag && r.dragged && M) {
        EqDrag& d = *s.drag;
        const bool shift = r.modifiers.shift;
        const float fine = shift ? 0.25f : 1.0f;
        // Shift quarters the whole travel since the press, so 40 units of movement count as 10.
        const float dy = fine * (M->y - d.press_y);
        const float y = d.handle_y + dy;
        const EqBandSettings& b = d.at_press;
        const double db_here = g.db_of(std::clamp(y, g.plot.top, g.plot.bottom));
        if (d.kind == 1) {
            // The graph shows gains multiplied by the scale, so dividing undoes that; near zero
            // the division would blow up, and the step is skipped. With a scale of 0.5 and a gain
            // of 2 dB, a handle at 6 dB on the graph means 6 / 0.5 - 2 = 10 dB of range.
            if (g.scale > 0.01)
                stage_eq_band_field(d.band, d.pending, k_eq_dyn_range,
                                    eq_round_tenth(std::clamp(db_here / g.scale - b.gain, -30.0, 30.0)));
        } else if (r.modifiers.ctrl) {
            // Q changes by ratio, and upward travel raises it: 58 units up from a Q of 1 gives
            // exp(0.696), which rounds to 2.01.
            stage_eq_band_field(d.band, d.pending, k_eq_q,
                                eq_round_hundredth(std::clamp(b.q * std::exp(-0.012 * dy), 0.05, 40.0)));
        } else {
            // The pointer's travel is added to the handle's own position, so the handle does not
            // jump to the pointer when grabbed off centre.
            const float x = std::clamp(d.handle_x + fine * (M->x - d.press_x), g.plot.left, g.plot.right);
            stage_eq_band_field(d.band, d.pending, k_eq_freq, eq_round_freq(g.freq_of(x)));
            // Types without gain move only in frequency, whatever the vertical travel.
            if (eq_type_has_gain(b.type) && g.scale > 0.01)
                stage_eq_band_field(d.band, d.pending, k_eq_gain,
                                    eq_round_tenth(std::clamp(db_here / g.scale, -30.0, 30.0)));
            // Listening starts once per drag and lasts until the drag ends, even if Alt is let go
            // earlier. Band index 0 is written as 1.
            if (r.modifiers.alt && d.listen == 0) {
                d.listen = 1;
                d.pending["solo_band"] = d.band + 1;
            }
        }
        // Writes go out at most about 30 times a second. Values staged in between replace each
        // other, and the last of them is sent at the next flush or at the drag's end.
        if (!d.pending.empty() && now - d.last_flush >= 0.033) {
            d.last_flush = now;
            flush(d);
        }
        ui.request_repaint();
    }

    // 4. Drag end.
    if (s.drag && (r.drag_stopped || (!r.drag_started && !r.dragged))) {
        EqDrag& d = *s.drag;
        // The solo is cleared in the same object as the final values. This flush ignores the time
        // limit, so the release position is not lost.
        if (d.listen == 1) d.pending["solo_band"] = 0;
        flush(d);
        s.drag.reset();
    }

    // 5. Clicks.
    if (r.double_clicked && M) {
        const auto hit = eq_band_under_pointer(f.bands, g, s.selected_band, *M);
        if (!hit) {
            const double hz = g.freq_of(M->x);
            double gain = g.scale > 0.01 ? g.db_of(M->y) / g.scale : 0.0;
            // Gains close to the zero line snap to 0, within 4 percent of the range: at 12 dB that
            // is anything under 0.48 dB.
            if (std::fabs(gain) < 0.04 * g.range) gain = 0.0;
            add_eq_band(ctx, "plugin", f.command, eq_type_for_freq(hz), hz, gain);
        } else if (eq_type_has_gain(f.bands[*hit].type) && std::fabs(f.bands[*hit].gain) > 1e-9) {
            // A double click on a handle sets its gain to 0. Types without gain and bands already
            // there are skipped, so no empty edit is written.
            const std::pair<int, double> zero[] = {{k_eq_gain, 0.0}};
            write_eq_band_fields(ctx, *hit, zero);
        }
    } else if (r.clicked) {
        // A click on empty space finds no band and thereby clears the selection.
        s.selected_band = M ? eq_band_under_pointer(f.bands, g, s.selected_band, *M) : std::nullopt;
    }

    // 6. Right-click.
    if (r.secondary_clicked && M) {
        // Band, frequency and gain are kept in the panel state, because the menu stays open over
        // later frames while the pointer moves on.
        s.menu_band = eq_band_under_pointer(f.bands, g, s.selected_band, *M);
        s.menu_freq = g.freq_of(M->x);
        s.menu_gain = g.scale > 0.01 ? g.db_of(M->y) / g.scale : 0.0;
        // Unlike a left click, a right click on empty space keeps the selection.
        if (s.menu_band) s.selected_band = s.menu_band;
    }

    // 7. Wheel.
    const float scroll = ui.scroll_delta().y * k_points_per_wheel_line;
    if (r.hovered && scroll != 0.0f) {
        // The wheel acts on the band under the pointer, or else on the selected one.
        const std::optional<std::uint8_t> band = f.hovered ? f.hovered : s.selected_band;
        if (band) {
            // Wheel steps no more than half a second apart share one gesture number and so one
            // drag key; a longer pause starts a new one.
            if (now - s.last_wheel_time > 0.5) s.wheel_gesture = widgets::next_drag_serial();
            s.last_wheel_time = now;
            const double q = f.bands[*band].q;
            // One wheel line counts as 40, so it multiplies Q by exp(0.24): a Q of 1 becomes 1.27.
            const double next = eq_round_hundredth(std::clamp(q * std::exp(0.006 * scroll), 0.05, 40.0));
            // At the limits of 0.05 and 40 the value no longer changes, and nothing is written.
            if (std::fabs(next - q) > 1e-9) {
                const std::pair<int, double> field[] = {{k_eq_q, next}};
                write_eq_band_fields(ctx, *band, field, widgets::drag_key_of(s.wheel_gesture));
            }
        }
    }

    // 8. Cursor.
    if (s.drag) ui.set_cursor(wx::CursorIcon::grabbing);
    else if (f.hovered) ui.set_cursor(hover_cursor);

    // 9. The band menu, from copies taken this frame.
    const std::optional<std::uint8_t> menu_band = s.menu_band;
    const double menu_freq = s.menu_freq, menu_gain = s.menu_gain;
    ui.context_menu(r, [&](wx::Ui& menu) {
        draw_eq_band_menu({menu_band, f.bands, ctx, s, "plugin", f.command, menu_freq, menu_gain}, menu);
    });
}

// Runs after the input step, so a selection or hover made this frame is already visible. The
// readout follows the handles to lie over them.
void paint_eq_graph_front(EqFrame& f) {
    const wx::Painter p = plot_painter(f);
    paint_handles(f, p);
    paint_readout(f, p);
    // The hint appears only while no band is on; bypassed bands count as on. Its wording follows
    // the choice made in eq_type_for_freq.
    if (std::none_of(f.bands.begin(), f.bands.end(), [](const EqBandSettings& b) { return b.on; })) {
        const float cx = f.geo.plot.centre_x();
        p.text({cx, f.geo.centre - 22.0f}, Align2::center_top(), "Double-click to add a band", prop(12.5f), c::dim);
        p.text({cx, f.geo.centre - 5.0f}, Align2::center_top(), "cuts at the edges, shelves near them, bells in between",
               prop(10.5f), c::caption);
    }
    // The card comes last and through the unclipped painter, so it lies over whatever was drawn up
    // to the plot's edges.
    paint_card(f.ui.painter(), f.geo.plot);
}

}  // namespace quelvor::panel
