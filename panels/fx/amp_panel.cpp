/*
 * Draws the amp panel from the parameter view and the meter taps, and writes back the controls the
 * user moves. Each frame first steps the held drive level kept in the panel memory, then feeds it
 * to amp_stages, whose transfer functions are plotted with the driven range highlighted. The
 * right-hand graph lays the response of amp_tone_sections over a spectrum that is analysed from
 * ring 0 and kept in memory between frames. The controls come last, because in the narrow layout
 * the model choice and cabinet switch sit on top of that graph.
 */
#include "fx/amp_panel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "fx/colour_common.h"
#include "widgets/paint.h"
#include "fx/controls.h"
#include "fx/halftime_panel.h"
#include "fx/taps.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

// The offset inside tanh bends the two halves differently, and subtracting tanh(0.15) brings the
// curve back through zero. It levels off near +0.85 above and -1.15 below.
float v1(float x) { return std::tanh(x + 0.15f) - std::tanh(0.15f); }
// Biased the other way from v1: the limits are about +1.10 and -0.90, so the two stages flatten
// opposite halves harder.
float v2(float x) { return std::tanh(x - 0.1f) + std::tanh(0.1f); }
float clip(float x) { return std::tanh(x); }

void line(const wx::Painter& p, float x0, float y0, float x1, float y1, wx::Color col) {
    p.line_segment({x0, y0}, {x1, y1}, wx::Stroke{1.0f, col});
}

// The floor of 1e-7 keeps the logarithm finite and equals -140 dB, the same figure given when
// there are no taps.
float db_of(const DelayBank* taps, std::size_t k) {
    return taps != nullptr ? 20.0f * std::log10(std::max(taps->readout(k), 1e-7f)) : -140.0f;
}

}  // namespace

// The four tone sections come first and carry the knob values as their last field. The cabinet's
// six are fixed and are appended, so the cabinet curve contains the tone stack and differs from it
// by the cabinet alone.
std::vector<FilterSection> amp_tone_sections(float bass, float mid, float treble, float presence, bool cabinet) {
    std::vector<FilterSection> s = {
        {130.0f, 0.7071f, 3, bass}, {650.0f, 0.7f, 2, mid}, {3200.0f, 0.7071f, 4, treble}, {4200.0f, 0.9f, 2, presence}};
    if (cabinet)
        s.insert(s.end(), {{85.0f, 0.9f, 1, 0.0f},
                           {115.0f, 1.2f, 2, 3.0f},
                           {420.0f, 1.0f, 2, -3.5f},
                           {2700.0f, 1.3f, 2, 4.0f},
                           {5200.0f, 0.8f, 0, 0.0f},
                           {6000.0f, 0.6f, 0, 0.0f}});
    return s;
}

// Builds the stages in signal order: one for model 0, two for model 1, three for model 2, with
// anything higher treated as 2. Drive ranges stop at 3 because the plots run from -3 to 3.
std::vector<AmpStage> amp_stages(std::uint32_t model, float held) {
    model = std::min<std::uint32_t>(model, 2);
    std::vector<AmpStage> out{{"V1", v1, std::min(held, 3.0f)}};
    // V2 is driven harder in model 2. A held level of 0.4 gives a range of 1.0 in model 1 and 2.4
    // in model 2; from a level of 1 upwards they stay at 2.5 and 3.
    const float k = model == 1 ? 2.5f : 6.0f;
    if (model >= 1) out.push_back({"V2", v2, std::min(std::min(held, 1.0f) * k, 3.0f)});
    // The clipper's highlighted range is fixed and does not follow the signal.
    if (model >= 2) out.push_back({"CLIP", clip, 2.5f});
    return out;
}

// Rises at once and falls by 8% of the remaining gap per call: from 1 with silence it goes to
// 0.92, then about 0.85. The fall is counted in calls, so its speed follows the frame rate.
float amp_hold(float held, float v) noexcept { return held < v ? v : held + (v - held) * 0.08f; }

// Places each value at the centre of its own slot, so the points start and end half a slot inside
// the rect. An empty input gives an empty list. The lower clamp of -0.02 lets silence drop just
// under the bottom edge, where the caller's clip hides the line.
std::vector<Point> spectrum_points(std::span<const float> db, const Rect& r, float lo, float hi) {
    std::vector<Point> out;
    out.reserve(db.size());
    const float n = static_cast<float>(db.size());
    for (std::size_t i = 0; i < db.size(); ++i)
        out.push_back({r.left + (static_cast<float>(i) + 0.5f) / n * r.width(),
                       r.bottom - std::clamp((db[i] - lo) / (hi - lo), -0.02f, 1.0f) * r.height()});
    return out;
}

void draw_amp_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext&) {
    const wx::Painter p = ui.painter();
    const wx::Color accent = k_amp_accent;
    const ParamView& view = ctx.panel.view;
    EffectPanelMemory& mem = ctx.memory;
    const DelayBank* taps = mem.taps.get();
    const double model_value = std::round(param_value(view, "model"));
    // A NaN would pass through clamp, and converting it to an integer is undefined, so it is
    // replaced by 0 first.
    const auto model = static_cast<std::uint32_t>(std::clamp(std::isnan(model_value) ? 0.0 : model_value, 0.0, 2.0));
    const float gain_db = static_cast<float>(param_value(view, "gain_db"));
    const bool cab = param_value(view, "cab") > 0.5;
    // Stepped once per frame and before amp_stages reads it. Without taps the level decays towards
    // 0.
    mem.amp_held_level = amp_hold(mem.amp_held_level, taps != nullptr ? taps->readout(1) : 0.0f);

    const KnobStripLayout l = knob_strip_layout(p, rect, 1);
    const Rect& U = l.upper;
    // The stage well takes 36% of the width but is never wider than it is tall: an 800 by 200 area
    // gives 200 px, not 288.
    const Rect L{U.left, U.top, U.left + std::min(0.36f * U.width(), U.height()), U.bottom};
    const Rect R{L.right + 8.0f, U.top, U.right, U.bottom};

    // Gain stages.
    paint_well(p, L);
    {
        const wx::Painter in = p.with_clip(to_wx(L.inset(1.0f)));
        const auto stages = amp_stages(model, mem.amp_held_level);
        const float n = static_cast<float>(stages.size());
        // The boxes share what is left after 24 px for the header, 10 px below and 6 px between
        // them. At a height of 200, three stages get about 51 px each.
        const float bh = (U.height() - 34.0f - 6.0f * (n - 1.0f)) / n;
        const wx::Color curve_colour = wx::Color::from_unmultiplied(accent.r, accent.g, accent.b, 153);
        const wx::Color highlight = widgets::mix_colour(accent, wx::Color::white(), 0.3f);
        for (std::size_t k = 0; k < stages.size(); ++k) {
            const float top = U.top + 24.0f + static_cast<float>(k) * (bh + 6.0f);
            const Rect box{L.left + 8.0f, top, L.right - 8.0f, top + bh};
            in.rect_filled(to_wx(box), wx::CornerRadii::same(3.0f), wx::Color::premultiplied(19, 21, 23, 114));
            const float cx = box.centre_x(), cy = box.centre_y(), hw = box.width() / 2.0f - 6.0f, hh = bh / 2.0f - 5.0f;
            line(in, cx - hw, cy, cx + hw, cy, c::rule);
            line(in, cx, cy + 1.1f * hh, cx, cy - 1.1f * hh, c::rule);
            // Maps input -3 to 3 across the box and output upwards, cut at 1.1 so that v1's lower
            // limit of about -1.15 stays inside.
            auto point = [&](float x) { return Point{cx + x / 3.0f * hw, cy - std::clamp(stages[k].transfer(x), -1.1f, 1.1f) * hh}; };
            std::vector<Point> curve;
            // Steps of 0.05 from -3 to 2.95; the point at exactly 3 is added afterwards to close
            // the curve.
            for (int i = 0; i < 120; ++i) curve.push_back(point(static_cast<float>(i) / 60.0f * 3.0f - 3.0f));
            curve.push_back(point(3.0f));
            stroke_polyline(in, curve, 1.5f, curve_colour);
            const float r = stages[k].drive_range;
            // With next to no drive the highlight would shrink to a dot at the origin, so it is
            // skipped.
            if (r > 0.01f) {
                std::vector<Point> part;
                for (int j = 0; j < 60; ++j) part.push_back(point(static_cast<float>(j) / 30.0f * r - r));
                part.push_back(point(r));
                stroke_polyline(in, part, 2.5f, highlight);
            }
            paint_caption(in, box.left + 6.0f, box.top + 8.0f, Align2::left_center(), stages[k].label, c::dim);
        }
        // Shows the gain as a plain factor rounded to a whole number: 20 dB reads x10, 6 dB reads
        // x2.
        paint_graph_header(in, L, "GAIN STAGES", {}, fmt::format("x{:.0f} into V1", std::pow(10.0f, gain_db / 20.0f)),
                           c::dim);
    }
    paint_card(p, L);

    // Output spectrum over the tone stack.
    paint_well(p, R);
    {
        const wx::Painter in = p.with_clip(to_wx(R.inset(1.0f)));
        freq_grid(in, R, 30.0, 16000.0);
        const FreqGraph graph{R, 30.0, 16000.0};
        if (taps != nullptr && taps->ring_count() > 0) {
            // About one bin for every 2 px, kept between 64 and 480.
            const std::size_t bins = static_cast<std::size_t>(std::clamp(std::floor(R.width() / 2.0f), 64.0f, 480.0f));
            update_spectrum(mem.input_analyser, *taps, 0, taps->sample_rate.load(std::memory_order_relaxed), graph, bins,
                            panel_frame_step(ui, "amp_spectrum"), 3.0);
            const auto& d = mem.input_analyser.display;
            // With all bins below -120 dB nothing is drawn, so silence leaves no line along the
            // bottom.
            if (std::any_of(d.begin(), d.end(), [](float v) { return v >= -120.0f; })) {
                const auto pts = spectrum_points(d, R, -84.0f, -6.0f);
                fill_under(in, pts, R.bottom, wx::Color::premultiplied(17, 19, 21, 40), wx::Color::premultiplied(2, 2, 3, 5));
                stroke_polyline(in, pts, 1.0f, wx::Color::premultiplied(55, 60, 67, 127));
            }
        }
        const float y0 = R.top + 0.42f * R.height();
        // 0 dB lies 42% of the way down and 24 dB span 40% of the height, so -24 dB falls at 82%
        // and +12 dB at 22%. The clamp reaches past both edges, so extreme curves run out of the
        // clip instead of flattening in view.
        auto y_of = [&](float g) { return y0 + std::clamp(g, -60.0f, 30.0f) / -24.0f * 0.4f * R.height(); };
        line(in, R.left, y0, R.right, y0, wx::Color::hex(0x3a3e45));
        for (float g : {-24.0f, -12.0f, 12.0f}) {
            line(in, R.left, y_of(g), R.right, y_of(g), wx::Color::hex(0x1a1c20));
            in.text({R.right - 5.0f, y_of(g) - 6.5f}, Align2::right_center(), fmt::format("{:+.0f}", g), mono(8.5f),
                    c::caption);
        }
        const float w = R.width();
        // One sample every 2 px. The lower bound stops a negative width from being converted to
        // unsigned, and the divisor of at least 1 covers N = 0.
        const std::size_t N = static_cast<std::size_t>(std::max(std::floor(w / 2.0f), 0.0f));
        std::vector<float> xs;
        for (std::size_t i = 0; i <= N; ++i) xs.push_back(R.left + static_cast<float>(i) / static_cast<float>(std::max<std::size_t>(N, 1)) * w);
        const float rate = ctx.song ? static_cast<float>(ctx.song->sample_rate) : 48000.0f;
        // Evaluates the response at xs for the current knob values, with or without the cabinet,
        // so both curves share one scale.
        auto curve_points = [&](bool cabinet) {
            const auto sections = amp_tone_sections(static_cast<float>(param_value(view, "bass")),
                                                    static_cast<float>(param_value(view, "mid")),
                                                    static_cast<float>(param_value(view, "treble")),
                                                    static_cast<float>(param_value(view, "presence")), cabinet);
            const auto db = response_curve_db(sections, rate, graph, xs);
            std::vector<Point> pts;
            for (std::size_t i = 0; i < xs.size(); ++i) pts.push_back({xs[i], y_of(db[i])});
            return pts;
        };
        const auto tone = curve_points(false);
        if (cab) {
            const auto through = curve_points(true);
            fill_under(in, through, R.bottom, with_alpha(accent, 0.14f), with_alpha(accent, 0.02f));
            stroke_polyline(in, through, 2.0f, accent);
            // The premultiplied form of the legend's 0x4fb3c8 at alpha 229; a change to one needs
            // the same change to the other. Drawn after the cabinet curve so the thinner line
            // stays visible where they cross.
            stroke_polyline(in, tone, 1.2f, wx::Color::premultiplied(71, 161, 180, 229));
        } else {
            stroke_polyline(in, tone, 2.0f, accent);
        }
        const std::string note = fmt::format("in {:.0f} dB   out {:.0f} dB", db_of(taps, 0), db_of(taps, 2));
        if (cab) {
            const LegendEntry legend[] = {{"TONE STACK", wx::Color::hex(0x4fb3c8)}, {"THROUGH THE CABINET", accent}};
            paint_graph_header(in, R, "TONE", legend, note, c::dim);
        } else {
            const LegendEntry legend[] = {{"TONE STACK", accent}};
            paint_graph_header(in, R, "TONE", legend, note, c::dim);
        }
    }
    paint_card(p, R);

    // Controls.
    const Rect& S = l.strip;
    const float cy = S.top + 8.0f + l.knob / 2.0f;
    float start = S.left;
    const double stored_model = std::round(param_value(view, "model"));
    // Negative and NaN values both fail the comparison and select the first entry.
    const std::size_t selected = stored_model > 0.0 ? static_cast<std::size_t>(stored_model) : 0;
    std::optional<std::size_t> pick;
    // The wide strip has room for the choice and switch, and the knobs then start to their right.
    // Otherwise both move onto the lower edge of the tone graph. The widget id is the same in both
    // layouts.
    if (l.wide) {
        const std::vector<std::string> labels{"Clean", "Crunch", "High Gain"};
        pick = fx_segmented_choice(ui, {S.left + 12.0f, cy - 9.0f, S.left + 242.0f, cy + 13.0f},
                                   ui.make_id("seg", "plugin", "model"), labels, selected, accent);
        fx_toggle(ctx.panel, ui, {S.left + 12.0f, cy + 18.0f, S.left + 98.0f, cy + 36.0f}, "cab", "Cabinet", accent);
        paint_caption(p, S.left + 108.0f, cy + 27.0f, Align2::left_center(), "MODEL", c::dim);
        start = S.left + 254.0f;
    } else {
        const std::vector<std::string> labels{"Clean", "Crunch", "High"};
        pick = fx_segmented_choice(ui, {R.left + 8.0f, U.bottom - 40.0f, R.left + 178.0f, U.bottom - 22.0f},
                                   ui.make_id("seg", "plugin", "model"), labels, selected, accent);
        fx_toggle(ctx.panel, ui, {R.left + 184.0f, U.bottom - 40.0f, R.left + 224.0f, U.bottom - 22.0f}, "cab", "Cab", accent);
    }
    if (pick) set_param(ctx.panel, "model", static_cast<double>(*pick));
    static constexpr std::pair<const char*, const char*> knobs[6] = {
        {"gain_db", "GAIN"}, {"bass", "BASS"}, {"mid", "MID"}, {"treble", "TREBLE"}, {"presence", "PRESENCE"}, {"level_db", "LEVEL"}};
    // Slots are capped at 62 px plus the knob size, and the group of six is centred in the free
    // space, so a wide strip does not pull the knobs apart.
    const float slot = std::min((S.right - start) / 6.0f, 62.0f + l.knob);
    for (int k = 0; k < 6; ++k) {
        const float x = (start + S.right) / 2.0f - 3.0f * slot + (static_cast<float>(k) + 0.5f) * slot;
        fx_knob(ctx.panel, ui, x, cy + 2.0f, l.knob, knobs[k].first, knobs[k].second, accent);
    }
}

}  // namespace quelvor::panel
