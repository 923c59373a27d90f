/*
 * Supplies the shared layout, outlines, knob row, timing and spectrum drawing that the
 * dynamics-style panels build on. panel_form picks sizes from the width, and the other layout
 * helpers take those sizes as arguments. State between frames sits in two places: frame clocks in
 * the toolkit's memory, keyed by id, and spectrum analysers in the panel memory.
 */
#include "fx/dynamics_frame.h"

#include <cmath>
#include <fmt/format.h>

#include "fx/controls.h"
#include "fx/taps.h"

namespace quelvor::panel {

// The footer height follows from the knob size: 86 px in the wide form, 72 px in the narrow one.
PanelForm panel_form(const Rect& panel) noexcept {
    const bool wide = panel.width() >= 780.0f;
    return {wide, wide ? 12.0f : 8.0f, wide ? 44.0f : 30.0f};
}

Rect paint_footer_card(const wx::Painter& p, float left, float right, float bottom, const PanelForm& f) {
    const Rect card{left, bottom - f.footer(), right, bottom};
    p.rect(to_wx(card), wx::CornerRadii::same(4.0f), fx_colour::card, wx::Stroke{1.0f, fx_colour::outline});
    return card;
}

// The outer ring lies 1 px outside the rect, so pass an unclipped painter; one from well_painter
// would cut it off.
void paint_well_frame(const wx::Painter& p, const Rect& r) {
    p.rect_stroke(to_wx(r), wx::CornerRadii::same(4.0f), {1.0f, fx_colour::outline});
    p.rect_stroke(to_wx(r).expand(1.0f), wx::CornerRadii::same(5.0f), {1.0f, fx_colour::ring});
}

wx::Painter well_painter(const wx::Ui& ui, const Rect& r) { return ui.painter().with_clip(to_wx(r).shrink(1.0f)); }

void draw_knob_row(EffectPanelContext& ctx, const wx::Ui& ui, float left, float right, float y, float knob,
                   float extra, std::span<const KnobCell> knobs, wx::Color accent) {
    const float n = static_cast<float>(knobs.size());
    // Three 44 px knobs with 62 extra in a 600 px row get 106 px cells rather than 200, centred as
    // a block. An empty list draws nothing.
    const float cell = std::min((right - left) / n, knob + extra);
    const float start = (left + right) / 2.0f - n / 2.0f * cell;
    for (std::size_t i = 0; i < knobs.size(); ++i)
        fx_knob(ctx.panel, ui, start + (static_cast<float>(i) + 0.5f) * cell, y, knob, knobs[i].key, knobs[i].label,
                accent);
}

namespace {
struct FrameClock {
    // A negative time marks a clock that has not been read yet.
    double time = -1.0;
};
}  // namespace

// Each call moves the clock on, so a second call under the same id at an unchanged time gives 0. A
// long pause comes back in full; callers that need a limit must cap it.
double frame_time_step(const wx::Ui& ui, wx::Id id) {
    FrameClock& clock = ui.ctx().memory().get_or<FrameClock>(id, {});
    const double dt = clock.time < 0.0 ? 1.0 / 60.0 : std::max(ui.time() - clock.time, 0.0);
    clock.time = ui.time();
    return dt;
}

double panel_sample_rate(const EffectPanelContext& ctx) noexcept {
    if (ctx.song && ctx.song->sample_rate > 0.0) return ctx.song->sample_rate;
    return 48000.0;
}

std::string signed_db_text(float v) {
    // Without this, 0.04 would print as "+0.0 dB" and -0.04 as "-0.0 dB".
    if (std::fabs(v) < 0.05f) return "0.0 dB";
    return fmt::format("{:+.1f} dB", v);
}

void paint_live_spectra(EffectPanelContext& ctx, const wx::Ui& ui, const wx::Painter& p, const DelayBank& taps,
                        std::size_t first, const Rect& plot, double low_hz, double high_hz, float max_points,
                        const SpectrumLook (&look)[2]) {
    if (taps.ring_count() < first + 2) return;
    // Read once for both spectra, since a second read would return 0. The 0.1 s cap keeps the
    // display from jumping after a pause.
    const double dt = std::min(frame_time_step(ui, ui.make_id("fx_spectrum_frame")), 0.1);
    // One point per 2 px, so 800 px gives 400. max_points must be at least 64 for the clamp to be
    // valid.
    const auto n = static_cast<std::size_t>(std::clamp(std::floor(0.5f * plot.width()), 64.0f, max_points));
    const FreqGraph graph{plot, low_hz, high_hz};
    const float rate = taps.sample_rate.load(std::memory_order_relaxed);
    SpectrumAnalyser* analysers[2] = {&ctx.memory.input_analyser, &ctx.memory.output_analyser};
    std::vector<Point> pts(n);
    for (std::size_t k = 0; k < 2; ++k) {
        SpectrumAnalyser& a = *analysers[k];
        update_spectrum(a, taps, first + k, rate, graph, n, dt, 4.5);
        // Tested after the update, so a silent analyser still advances with time although nothing
        // is drawn.
        if (std::all_of(a.display.begin(), a.display.end(), [](float v) { return v < -120.0f; })) continue;
        // Points sit at column centres; -45 dB lands at half height. The lower limit of -0.02 puts
        // quiet parts slightly under the bottom edge, where a painter clipped to the well hides
        // their stroke.
        for (std::size_t i = 0; i < n; ++i)
            pts[i] = {plot.left + (float(i) + 0.5f) / float(n) * plot.width(),
                      plot.bottom - std::clamp((a.display[i] + 84.0f) / 78.0f, -0.02f, 1.0f) * plot.height()};
        const SpectrumLook& l = look[k];
        fill_under(p, pts, plot.bottom, with_opacity(l.colour, l.fill_top), with_opacity(l.colour, l.fill_base));
        stroke_polyline(p, pts, 1.2f, with_opacity(l.colour, l.line));
    }
}

}  // namespace quelvor::panel
