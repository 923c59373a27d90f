/*
 * Draws a low-end graph from 20 to 2000 Hz, a meter for the added signal and a row of knobs. The
 * crossover, harmonics and bass values go through bassenh_bar_model, which predicts the level of a
 * note and three harmonics; its result is cached and mapped to pixels on each draw. Live spectra
 * lie beneath those bars and the draggable crossover line above them, so the paint order matters.
 * LowEndPlot holds the shared log axis, and bassenh_drag_frequency is its inverse for the drag.
 * The analysers and the meter level live in the panel memory between frames.
 */
#include "fx/bassenh_panel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>
#include <vector>

#include "fx/cards.h"
#include "fx/colour_common.h"
#include "fx/controls.h"
#include "fx/taps.h"
#include "widgets/knob.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr float pi = std::numbers::pi_v<float>;
constexpr wx::Color k_output = wx::Color::hex(0x4fb3c8);

// Second-order low or high pass with a Q of 1/√2, hence the division by √2 in alpha. All
// coefficients are divided by a0, so the fourth one returned is 1. f has to stay below half of fs;
// the callers clamp it to 0.49 fs.
BiquadCoefficients butterworth(bool high, float f, float fs) {
    const float w = 2.0f * pi * f / fs, cw = std::cos(w), alpha = std::sin(w) / std::sqrt(2.0f);
    const float a0 = 1.0f + alpha;
    const float b0 = high ? (1.0f + cw) / 2.0f : (1.0f - cw) / 2.0f;
    const float b1 = high ? -(1.0f + cw) : 1.0f - cw;
    return {b0 / a0, b1 / a0, b0 / a0, 1.0f, -2.0f * cw / a0, (1.0f - alpha) / a0};
}

struct LowEndPlot {
    float L, PT, PR, PB;
    float width() const { return PR - L; }
    // Log axis over two decades: 20 Hz is the left edge, 200 Hz the middle and 2000 Hz the right
    // edge. Values under 1 Hz count as 1, which avoids the log of zero and lands left of the plot.
    float x_of(float f) const { return L + std::log(std::max(f, 1.0f) / 20.0f) / std::log(100.0f) * width(); }
};

void draw_spectra(EffectPanelContext& ctx, const wx::Ui& ui, const wx::Painter& vp, const LowEndPlot& pl) {
    const DelayBank* taps = ctx.memory.taps.get();
    // Rings 1 and 2 are read below, so at least three have to exist.
    if (taps == nullptr || taps->ring_count() < 3) return;
    const float w = std::trunc(pl.width() / 3.0f);
    // About one bin for every 3 px, 200 for a 600 px plot. A width that is not finite falls back
    // to 48, since converting it to an integer would be undefined.
    const auto n = static_cast<std::size_t>(std::clamp(std::isfinite(w) ? w : 48.0f, 48.0f, 400.0f));
    const float dt = panel_frame_step(ui, "bassenh_spectrum");
    const Rect plot{pl.L, pl.PT, pl.PR, pl.PB};
    struct Entry {
        SpectrumAnalyser& cache;
        std::size_t ring;
        wx::Color colour;
    };
    // Drawn in this order, so the added signal from ring 2 lies over the one from ring 1. Each has
    // its own analyser, as the smoothing state of one must not mix with the other.
    const Entry entries[] = {{ctx.memory.input_analyser, 1, k_output}, {ctx.memory.output_analyser, 2, k_bassenh_added}};
    std::vector<Point> pts(n);
    for (const Entry& e : entries) {
        update_spectrum(e.cache, *taps, e.ring, taps->sample_rate.load(std::memory_order_relaxed),
                        FreqGraph{plot, 20.0, 2000.0}, n, dt, 0.0);
        // A spectrum with no bin at -120 dB or above is left out altogether.
        if (std::all_of(e.cache.display.begin(), e.cache.display.end(), [](float d) { return d < -120.0f; })) continue;
        for (std::size_t i = 0; i < n && i < e.cache.display.size(); ++i)
            pts[i] = {pl.L + (float(i) + 0.5f) / float(n) * pl.width(),
                      pl.PB - std::clamp((e.cache.display[i] + 84.0f) / 84.0f, -0.02f, 1.0f) * (pl.PB - pl.PT)};
        fill_under(vp, pts, pl.PB, with_opacity(e.colour, 35), with_opacity(e.colour, 2));
        stroke_polyline(vp, pts, 1.0f, with_opacity(e.colour, 153));
    }
}

// Draws the crossover line with its label and lets it be dragged. The position comes from the freq
// passed in, so a drag shows in the line once the caller reads the new value.
void draw_crossover(EffectPanelContext& ctx, const wx::Ui& ui, const wx::Painter& vp, const LowEndPlot& pl,
                    const CommandContext& command, float freq) {
    const float x = pl.x_of(freq);
    // The grab zone is 12 px wide around a much thinner line, and is cut to the visible area so it
    // takes no clicks outside it.
    const wx::Rect strip = to_wx(Rect{x - 6.0f, pl.PT, x + 6.0f, pl.PB}).intersect(ui.clip_rect());
    const wx::Id id = ui.make_id("bxo", command.origin);
    // Clicks are sensed too, or the right-click menu would never open on the line.
    const wx::Response r = ui.interact(strip, id, wx::Sense::click_and_drag());
    widgets::knob_learn_and_menu(ctx.panel, mut(ui), r, "freq", strip);
    const float pw = pl.width();
    const ParamDescriptor* row = param_row(ctx.panel.view, "freq");
    // The parameter's own range limits the drag; 40 to 250 Hz stands in when the view has no such
    // row.
    const double lo = row != nullptr ? row->min : 40.0, hi = row != nullptr ? row->max : 250.0;
    widgets::KnobMapping mapping{[pw, lo, hi](const widgets::KnobDrag& d, wx::Vec2 travel, bool) {
        return widgets::snap_value(widgets::ValueKind::Hz, bassenh_drag_frequency(d.start_value, travel.x, pw), lo, hi);
    }};
    const widgets::KnobFrame f =
        widgets::run_knob_drag(ctx.panel, mut(ui), r, id, "freq", param_value(ctx.panel.view, "freq"), mapping);
    const bool hot = r.hovered || f.dragging;
    if (hot) ui.set_cursor(wx::CursorIcon::resize_ew);
    vp.line_segment({x, pl.PT}, {x, pl.PB}, {hot ? 2.0f : 1.5f, hot ? wx::Color::white() : k_bassenh_bass});
    const Rect box{x - 28.0f, pl.PB - 35.5f, x + 28.0f, pl.PB - 20.5f};
    vp.rect(to_wx(box), wx::CornerRadii::same(3.0f), wx::Color::hex(0x2a2e33), {1.0f, c::outline});
    vp.text({box.centre_x(), box.centre_y()}, Align2::center_center(), widgets::format_hz(freq), mono(8.5f), c::bright);
}

}  // namespace

// Predicts four bars at one to four times a note placed at 0.55 of the crossover, but not under 25
// Hz: a crossover of 100 Hz gives 55, 110, 165 and 220 Hz. fs must be large enough that 0.49 fs is
// at least 10, or the clamps get their bounds reversed; the panel checks this before calling.
std::array<BassBar, 4> bassenh_bar_model(float freq, float harmonics, float bass_db, float fs) {
    const float f0 = std::max(0.55f * freq, 25.0f);
    const BiquadCoefficients hp = butterworth(true, std::clamp(freq, 10.0f, 0.49f * fs), fs);
    const BiquadCoefficients lp = butterworth(false, std::clamp(6.0f * freq, 10.0f, 0.49f * fs), fs);
    constexpr float shares[] = {0.45f, 0.275f, 0.125f};
    std::array<BassBar, 4> bars{};
    // The first bar is the note itself and depends on the bass level alone, without the filters.
    bars[0] = {f0, bass_db - 6.0f};
    for (int h = 2; h <= 4; ++h) {
        const float a = shares[h - 2] * harmonics * 1.3f, fh = float(h) * f0;
        const float w = 2.0f * pi * fh / fs;
        // Both filter responses are doubled, which counts each filter as two in series. At
        // harmonics 1 the second harmonic starts from 0.585, about -4.7 dB, before filtering.
        // Amounts near zero would send the log towards minus infinity, so they get -120 dB, well
        // under the drawn range.
        bars[std::size_t(h - 1)] = {fh, a > 0.0001f ? 20.0f * std::log10(a) + 2.0f * biquad_power_db(hp, w) + 2.0f * biquad_power_db(lp, w)
                                                    : -120.0f};
    }
    return bars;
}

// Jumps up to a louder level and closes 8% of the gap per call on the way down. From -6 dB towards
// -140 dB the first step gives about -16.7.
float bassenh_meter_step(float stored, float level) noexcept {
    return stored < level ? level : stored + (level - stored) * 0.08f;
}

// Shows a dash at -60 dB and below.
std::string bassenh_meter_text(float level) {
    return level > -60.0f ? widgets::fixed(level, 0) : std::string("\u2014");
}

// Turns the start frequency into its pixel on the log axis, adds the travel and converts back.
// Equal travel therefore multiplies by an equal factor: on a 600 px plot, 300 px turns 100 Hz into
// 1000 Hz. The result is not limited here; the caller snaps it to the parameter's range.
double bassenh_drag_frequency(double start_hz, float dx, float pw) noexcept {
    const double x0 = std::log(std::max(start_hz, 1.0) / 20.0) / std::log(100.0) * pw;
    return 20.0 * std::pow(100.0, (x0 + dx) / std::max(pw, 1.0f));
}

void draw_bassenh_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const float F = float(param_value(ctx.panel.view, "freq")), H = float(param_value(ctx.panel.view, "harmonics")),
                B = float(param_value(ctx.panel.view, "bass_db"));
    const float fs = ctx.song ? float(ctx.song->sample_rate) : 48000.0f;
    const bool wide = rect.width() >= 780.0f;
    const float m = wide ? 12.0f : 8.0f, k = wide ? 44.0f : 30.0f;
    const float L = rect.left + m, T = rect.top + m, XR = rect.right - m, Bi = rect.bottom - m;
    // G is the top of the knob card, measured up from the bottom. The graph and the meter both end
    // 8 px above it, and the 48 px taken off the graph's right side hold the 40 px meter and an 8
    // px gap.
    const float G = Bi - (42.0f + k);
    const wx::Painter p = ui.painter();
    p.rect(to_wx(Rect{L, G, XR, Bi}), wx::CornerRadii::same(4.0f), c::card, {1.0f, c::outline});
    const Rect view{L, T, XR - 48.0f, G - 8.0f};
    p.rect_filled(to_wx(view), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter vp = p.with_clip(to_wx(view).shrink(1.0f));
    const LowEndPlot pl{L, T + 21.0f, XR - 48.0f, G - 8.0f};

    vp.line_segment({L, T + 20.5f}, {pl.PR, T + 20.5f}, {1.0f, c::rule});
    widgets::paint_freq_grid(vp, to_wx(Rect{L, pl.PT, pl.PR, pl.PB}), 20.0, 2000.0);
    vp.rect_filled(to_wx(Rect{L, pl.PT, pl.x_of(F), pl.PB}), {}, with_opacity(k_bassenh_bass, 20));
    // The factor is log(150 / 20) / log(100), the place of 150 Hz on the 20 to 2000 Hz axis.
    const float x150 = L + 0.43753064f * pl.width();
    const Point phone[] = {{x150, pl.PT + 18.0f}, {x150, pl.PB - 16.0f}};
    paint_dashed_line(vp, phone, {1.0f, c::caption}, 3.0f, 3.0f);
    paint_caption(vp, x150 + 5.0f, pl.PT + 12.0f, Align2::left_center(), "PHONE SPEAKERS PLAY FROM HERE \u2192",
                  c::caption);

    draw_spectra(ctx, ui, vp, pl);

    // At lower rates the clamp in bassenh_bar_model would have its upper bound below its lower
    // one, so the bars are skipped.
    if (0.49f * fs >= 10.0f) {
        // These values decide whether the cached bars can be reused. A new input to the bar model
        // has to be added here too, or the old bars would stay on screen. The key includes the
        // command origin, so panels with different origins keep separate entries.
        const float inputs[] = {F, H, B, fs, L, pl.PT, pl.width(), pl.PB - pl.PT};
        const auto model = colour_curve_cache(colour_cache_key(command.origin, 30), colour_cache_valid(inputs), [&] {
            std::vector<Point> v;
            // Point is borrowed here to carry hertz in x and decibels in y; the change to pixels
            // comes in the loop below.
            for (const BassBar& b : bassenh_bar_model(F, H, B, fs)) v.push_back({b.frequency, b.level_db});
            return v;
        });
        const float base = pl.PB - 16.0f, span = base - (pl.PT + 22.0f);
        for (std::size_t i = 0; i < model.size(); ++i) {
            // Bars span -54 to 0 dB, so -27 dB reaches half height. A level at or under the floor
            // gets no bar but keeps its label.
            const float level = model[i].y, frac = std::clamp((level + 54.0f) / 54.0f, 0.0f, 1.0f);
            const float top = base - frac * span, x = pl.x_of(model[i].x);
            const wx::Color col = i == 0 ? k_bassenh_bass : k_bassenh_added;
            if (level > -54.0f)
                vp.rect_filled(to_wx(Rect{x - 5.0f, top, x + 5.0f, base}), wx::CornerRadii::same(2.0f), with_opacity(col, 114));
            paint_caption(vp, x, std::max(top - 9.0f, pl.PT + 28.0f), Align2::center_center(),
                          i == 0 ? std::string("NOTE") : fmt::format("{}\u00d7", i + 1), col);
        }
    }

    draw_crossover(ctx, ui, vp, pl, command, F);

    const wx::Rect title = paint_caption(vp, L + 8.0f, T + 10.0f, Align2::left_center(), "LOW END", c::caption);
    float x = title.max.x + 14.0f;
    for (const LegendEntry& e : {LegendEntry{"BASS", k_bassenh_bass}, LegendEntry{"ADDED HARMONICS", k_bassenh_added}}) {
        // Stops at the first legend entry that does not fit, so a narrow graph drops labels from
        // the right.
        if (x + caption_width(vp, e.label) > pl.PR - 8.0f) break;
        const wx::Rect r = paint_caption(vp, x, T + 10.0f, Align2::left_center(), e.label, e.colour);
        x = r.max.x + 12.0f;
    }
    p.rect_stroke(to_wx(view), wx::CornerRadii::same(4.0f), {1.0f, c::outline});
    p.rect_stroke(to_wx(view).expand(1.0f), wx::CornerRadii::same(5.0f), {1.0f, c::ring});

    // ADDED meter.
    const Rect meter{XR - 40.0f, T, XR, G - 8.0f};
    p.rect_filled(to_wx(meter), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter mp = p.with_clip(to_wx(meter).shrink(1.0f));
    const float mx = meter.centre_x();
    paint_caption(mp, mx, T + 10.0f, Align2::center_center(), "ADDED", c::caption);
    const DelayBank* taps = ctx.memory.taps.get();
    const float peak = taps != nullptr ? taps->readout(1) : 0.0f;
    // A peak that is not finite counts as 0, which the 1e-7 floor turns into -140 dB. This keeps a
    // bad reading out of the stored level, where it would carry over into later frames.
    const float level = taps != nullptr ? 20.0f * std::log10(std::max(std::isfinite(peak) ? peak : 0.0f, 1e-7f)) : -90.0f;
    // A reference into the panel memory, so the step below also saves the level for the next
    // frame.
    float& S = ctx.memory.panel_values[0];
    S = bassenh_meter_step(S, level);
    const Rect track{mx - 6.0f, T + 22.0f, mx + 6.0f, pl.PB - 20.0f};
    mp.rect_filled(to_wx(track), wx::CornerRadii::same(2.0f), c::well);
    // The meter covers -48 to 0 dB: -12 dB fills three quarters, and at -48 or less no fill is
    // drawn.
    const float q = std::clamp((S + 48.0f) / 48.0f, 0.0f, 1.0f);
    if (q > 0.0f)
        mp.rect_filled(to_wx(Rect{mx - 5.0f, track.bottom - q * track.height(), mx + 5.0f, pl.PB - 21.0f}),
                       wx::CornerRadii::same(1.0f), k_bassenh_added);
    mp.rect_stroke(to_wx(track), wx::CornerRadii::same(2.0f), {1.0f, c::outline});
    mp.text({mx, pl.PB - 9.0f}, Align2::center_center(), bassenh_meter_text(S), mono(8.5f), c::dim);
    p.rect_stroke(to_wx(meter), wx::CornerRadii::same(4.0f), {1.0f, c::outline});
    p.rect_stroke(to_wx(meter).expand(1.0f), wx::CornerRadii::same(5.0f), {1.0f, c::ring});

    // Knobs.
    const widgets::KnobExtra percent{widgets::percent_text};
    widgets::draw_param_knob(ctx.panel, mut(ui), L + 0.16f * (XR - L), G + 6.0f + 0.5f * k, 1.2f * k, "harmonics",
                             "HARMONICS", k_bassenh_added, &percent);
    // The larger harmonics knob is centred in the left 32% of the card. The other three share the
    // rest in cells of limited width, grouped around the middle of that space.
    const float a = L + 0.32f * (XR - L), cell = std::min((XR - a) / 3.0f, 62.0f + 0.9f * k);
    const float first = (a + XR) / 2.0f - 1.5f * cell;
    constexpr std::pair<std::string_view, std::string_view> knobs[] = {
        {"freq", "FREQUENCY"}, {"bass_db", "ORIGINAL BASS"}, {"output_db", "OUTPUT"}};
    for (std::size_t j = 0; j < 3; ++j)
        widgets::draw_param_knob(ctx.panel, mut(ui), first + (float(j) + 0.5f) * cell, G + 10.0f + 0.45f * k, 0.9f * k,
                                 knobs[j].first, knobs[j].second, k_bassenh_bass);
}

}  // namespace quelvor::panel
