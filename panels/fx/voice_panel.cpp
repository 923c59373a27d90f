// The voice shifter's panel: the sung and shifted pitch over a note grid, a
// model of the voice envelope with the harmonics before and after the shift,
// the PITCH and FORMANT knobs, and the footer's switches, mode and knobs.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/tuning/tune_scale.h"
#include "fx/cards.h"
#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/taps.h"
#include "fx/vocal_panels.h"
#include "param/labels.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/knob_variants.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_pitch = wx::Color::hex(0xe3a545);
constexpr wx::Color k_formant = wx::Color::hex(0x9a7bd8);
constexpr wx::Color k_sung = wx::Color::hex(0x8a94a3);

// Both pitch traces, parked in the ui memory between frames so that their buffers are reused
// instead of allocated again.
struct VoiceHistoryScratch {
    std::vector<float> sung, out;
};

double map_value(const CommandContext& command, std::string_view key, double missing) {
    auto it = command.params.find(key);
    return it != command.params.end() ? it->second : missing;
}

// Turns a parameter into a list index. The negated test sends NaN, zero and negative values to 0,
// and the cap is applied before the cast, so a huge value can't overflow the integer: 0.4 gives 0,
// and 11.6 with max 11 rounds to 12 and gives 11.
std::uint32_t rounded_index(double v, std::uint32_t max) {
    if (!(v > 0.0)) return 0;
    return static_cast<std::uint32_t>(std::min(std::round(v), static_cast<double>(max)));
}

// A card of the graph area: well, clip, header rule; the outline comes after the contents.
wx::Painter open_card(const wx::Painter& p, const Rect& card) {
    p.rect_filled(to_wx(card), wx::CornerRadii::same(4.0f), c::well);
    // Contents go through this clipped painter, but the closing frame needs the caller's own one,
    // or the clip would cut into its edge.
    const wx::Painter cp = p.with_clip(to_wx(card.inset(1.0f)));
    cp.line_segment({card.left, card.top + 20.5f}, {card.right, card.top + 20.5f}, {1.0f, c::rule});
    return cp;
}

void draw_pitch_card(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& card, bool wide) {
    const wx::Painter p = open_card(ui.painter(), card);
    const std::size_t n = wide ? 600 : 360;
    const wx::Id scratch_id = ui.make_id("voice_scr");
    VoiceHistoryScratch scratch;
    // Moving the scratch out empties the kept one until the insert after the traces puts it back;
    // without that insert the buffers would be lost.
    if (auto* kept = ui.ctx().memory().get<VoiceHistoryScratch>(scratch_id)) scratch = std::move(*kept);
    const DelayBank* taps = ctx.memory.taps.get();
    if (taps != nullptr && taps->ring_count() >= 2) {
        read_tap_history(*taps, 0, n, scratch.sung);
        read_tap_history(*taps, 1, n, scratch.out);
    } else {
        // Zeros count as no pitch in next_pitch_view and in pitch_trace_runs, so without two rings
        // the grid is drawn and the traces stay away.
        scratch.sung.assign(n, 0.0f);
        scratch.out.assign(n, 0.0f);
    }

    const PitchView view = next_pitch_view({ctx.memory.pitch_view_centre, ctx.memory.pitch_view_span}, scratch.sung,
                                           scratch.out, frame_time_step(ui, ui.make_id("voice_clock")),
                                           param_value(ctx.panel.view, "pitch"));
    ctx.memory.pitch_view_centre = view.centre;
    ctx.memory.pitch_view_span = view.span;
    const float bottom = view.centre - view.span / 2.0f, top = view.centre + view.span / 2.0f;
    const float plot_left = card.left + 32.0f;
    const float plot_h = card.bottom - card.top - 21.0f;
    // Maps a note number to a height: the view's bottom lands on the card's lower edge and its top
    // 21 units below the upper edge, just under the header rule.
    auto y_of = [&](float v) { return card.bottom - (v - bottom) / view.span * plot_h; };

    for (int i = static_cast<int>(std::floor(bottom)); i <= static_cast<int>(std::ceil(top)); ++i) {
        // The remainder keeps the sign in C++, so notes below zero need the second step: -1 gives
        // -1, then 11. Class 0 is C, as in note 60.
        const int pc = ((i % 12) + 12) % 12;
        const float y = std::round(y_of(static_cast<float>(i))) + 0.5f;
        p.line_segment({plot_left, y}, {card.right, y}, {1.0f, pc == 0 ? c::rule : k_fine_grid});
        const bool label = pc == 0 || (view.span < 20.0f && (pc == 2 || pc == 4));
        if (label)
            p.text({card.left + 4.0f, y}, Align2::left_center(), midi_note_name(i), prop(8.0f), pc == 0 ? c::dim : c::caption);
    }

    auto trace = [&](const std::vector<float>& v, float width, wx::Color colour) {
        const float span_x = card.right - plot_left;
        std::vector<Point> pts;
        for (auto [first, last] : pitch_trace_runs(v, bottom, top)) {
            pts.clear();
            for (std::size_t j = first; j <= last; ++j)
                pts.push_back({plot_left + span_x * static_cast<float>(j) / static_cast<float>(v.size() - 1), y_of(v[j])});
            stroke_polyline(p, pts, width, colour);
        }
    };
    trace(scratch.sung, 1.4f, k_sung);
    trace(scratch.out, 2.2f, k_pitch);
    ui.ctx().memory().insert(scratch_id, std::move(scratch));

    // Readout 3 over one half with a positive readout 0 counts as voiced. Readouts 0 and 7 are
    // used as note numbers, on the same scale as the traces.
    if (taps != nullptr && taps->readout(3) > 0.5f && taps->readout(0) > 0.0f) {
        const float x = card.right - 10.0f;
        const float ys = y_of(taps->readout(0)), yo = y_of(taps->readout(7));
        p.line_segment({x, ys}, {x, yo}, {2.0f, with_opacity(k_pitch, 178)});
        p.circle_filled({x, ys}, 3.5f, k_sung);
        p.circle_filled({x, yo}, 4.5f, k_pitch);
    }
    const LegendEntry legend[] = {{"SUNG", k_sung}, {"OUT", k_pitch}};
    paint_card_titles(p, card, "PITCH \u00b7 SUNG \u2192 OUT", "PITCH", legend);
    paint_well_frame(ui.painter(), card);
}

void draw_formant_card(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& card) {
    const wx::Painter p = open_card(ui.painter(), card);
    const Rect plot{card.left + 6.0f, card.top + 25.0f, card.right - 6.0f, card.bottom - 12.0f};
    freq_grid(p, plot, 80.0, 8000.0);
    // Logarithmic axis: 80 to 8000 Hz is a factor of 100, hence the log(100), and 800 Hz falls in
    // the middle. It has to match the spacing in envelope_curve_points, or the bars would drift
    // off the curves.
    auto x_of = [&](double f) {
        return plot.left + plot.width() * static_cast<float>(std::log(std::max(f, 1.0) / 80.0) / std::log(100.0));
    };
    // Shows -24 to +22 dB over the plot height, so -1 dB sits halfway. envelope_curve_points uses
    // the same two constants, and they must change together.
    auto y_of = [&](double db) {
        return plot.bottom - plot.height() * std::clamp(static_cast<float>((db + 24.0) / 46.0), 0.0f, 1.0f);
    };

    const DelayBank* taps = ctx.memory.taps.get();
    const bool voiced = taps != nullptr && taps->readout(3) > 0.5f && taps->readout(0) > 0.0f;
    const double sung = voiced ? taps->readout(0) : 0.0;
    // Note 69 is 440 Hz and 12 semitones double the frequency, so 57 gives 220. Without a voiced
    // pitch the card still shows harmonics, built on 165 Hz.
    const double f0 = voiced ? 440.0 * std::pow(2.0, (sung - 69.0) / 12.0) : 165.0;
    // While voiced, the shift is the output note minus the sung one, so the bars follow the
    // readouts; otherwise the parameter's value is used.
    const double shift = voiced ? taps->readout(7) - sung : param_value(ctx.panel.view, "pitch");
    const double f_out = f0 * std::pow(2.0, shift / 12.0);
    const double ratio = std::pow(2.0, param_value(ctx.panel.view, "formant") / 12.0);

    for (int k = 1; k < 80 && k * f0 < 8000.0; ++k) {
        const float x = x_of(k * f0);
        p.line_segment({x, plot.bottom}, {x, y_of(voice_envelope_db(k * f0))}, {1.0f, with_opacity(k_sung, 89)});
    }
    // Pitch and formants move independently here: the spacing of the bars follows f_out, but each
    // height is read from the envelope at the frequency divided by ratio. With formant at +12 the
    // ratio is 2, and a bar at 1400 Hz takes the height found at 700 Hz.
    for (int k = 1; k < 80 && k * f_out < 8000.0; ++k) {
        const float x = x_of(k * f_out);
        p.line_segment({x, plot.bottom}, {x, y_of(voice_envelope_db(k * f_out / ratio))},
                       {1.5f, with_opacity(k_pitch, 140)});
    }
    stroke_polyline(p, envelope_curve_points(120, plot, 80.0, 8000.0, 1.0), 1.2f, with_opacity(k_sung, 204));
    const std::vector<Point> shifted = envelope_curve_points(120, plot, 80.0, 8000.0, ratio);
    fill_under(p, shifted, plot.bottom, with_opacity(k_formant, 45), with_opacity(k_formant, 5));
    stroke_polyline(p, shifted, 2.0f, k_formant);
    const LegendEntry legend[] = {{"SUNG", k_sung}, {"SHIFTED", k_formant}, {"HARMONICS", k_pitch}};
    paint_card_titles(p, card, "VOICE ENVELOPE \u00b7 FORMANTS", "FORMANTS", legend);
    paint_well_frame(ui.painter(), card);
}

void draw_side(EffectPanelContext& ctx, const wx::Ui& ui, const FxLayout& L, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const Rect& S = L.side;
    const float mid = S.centre_y();
    // Each knob gets half the column less 80 units, at most the meter width and at least 34: a
    // height of 400 allows 120.
    const float size = std::max(std::min(L.meter_width, S.height() / 2.0f - 80.0f), 34.0f);
    struct Half {
        std::string_view key, label;
        wx::Color colour;
        std::function<std::string(double)> text;
        std::string_view up, down, rest;
        float top, bottom;
    };
    const Half halves[2] = {
        {"pitch", "PITCH", k_pitch, [&command](double v) { return format_pitch_shift(v, command); }, "HIGHER", "LOWER",
         "AS SUNG", S.top, mid},
        {"formant", "FORMANT", k_formant, format_formant_shift, "SMALLER \u00b7 BRIGHTER", "BIGGER \u00b7 DARKER",
         "NATURAL", mid, S.bottom},
    };
    for (const Half& h : halves) {
        const float knob_bottom = widgets::draw_hero_knob(ctx.panel, mut(ui), {{S.left, h.top}, {S.right, h.bottom}}, size,
                                                          command, h.key, h.label, h.colour, h.text);
        const double v = param_value(ctx.panel.view, h.key);
        // The dead zone fits the single decimal of the value text: 0.04 prints as +0.0 st and is
        // captioned as at rest.
        const std::string_view caption = v > 0.05 ? h.up : v < -0.05 ? h.down : h.rest;
        paint_caption(p, S.centre_x(), std::min(knob_bottom + 14.0f, h.bottom - 9.0f), Align2::center_center(), caption,
                      c::dim);
    }
    p.line_segment({S.left + 10.0f, mid}, {S.right - 10.0f, mid}, {1.0f, c::divider});
}

void draw_footer(EffectPanelContext& ctx, const wx::Ui& ui, const FxLayout& L, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const Rect& F = L.footer;
    const bool wide = L.wide;
    const float cy = F.top + 8.0f + L.footer_extra / 2.0f;
    const float top = cy - 10.0f, bottom = cy + 12.0f;
    float x = F.left + 10.0f;
    const float chip = wide ? 84.0f : 64.0f;
    fx_toggle(ctx.panel, ui, {x, top, x + chip, bottom}, "quantize", "QUANTIZE", k_pitch);
    x += chip + 6.0f;
    fx_toggle(ctx.panel, ui, {x, top, x + chip, bottom}, "robot", "ROBOT", k_pitch);
    x += chip + 6.0f;
    // Robot wins when both switches are on: the note list replaces the key text. With both off
    // nothing is placed here, and the mode selector moves left.
    if (param_value(ctx.panel.view, "robot") > 0.5) {
        static const std::vector<std::string> notes(std::begin(widgets::note_names), std::end(widgets::note_names));
        const float w = wide ? 64.0f : 52.0f;
        const std::uint32_t note = rounded_index(map_value(command, "robot_note", 9.0), 11);
        if (auto pick = widgets::draw_dropdown(mut(ui), {{x, top}, {x + w, bottom}}, ui.make_id("voice_note", command.origin),
                                               notes, note)) {
            json::Value w_json = json::Value::object();
            w_json["robot_note"] = *pick;
            apply_params_json(ctx.panel, w_json);
        }
        x += w + 6.0f;
    } else if (param_value(ctx.panel.view, "quantize") > 0.5) {
        const std::string_view key = ctx.song ? std::string_view(ctx.song->key) : std::string_view("C");
        const std::string_view scale = ctx.song ? std::string_view(ctx.song->scale) : std::string_view("major");
        x = p.text({x, cy}, Align2::left_center(), voice_key_text(command, key, scale), prop(9.5f), c::dim).max.x + 10.0f;
    }
    static const std::string modes[] = {"LIVE", "MIX"};
    const float sel_w = wide ? 110.0f : 86.0f;
    const std::size_t mode = rounded_index(param_value(ctx.panel.view, "mode"), 1);
    if (auto pick = fx_segmented_choice(ui, {x, top, x + sel_w, bottom}, ui.make_id("seg", "plugin", "mode"), modes, mode,
                                        k_pitch))
        set_param(ctx.panel, "mode", static_cast<double>(*pick));
    const float e = x + sel_w;
    const float w = F.width();
    // The knobs start right of the selector but no later than three quarters across, so they keep
    // at least a quarter of the width. In a wide footer of 560 with robot and quantize off, the
    // selector ends at 300, t is 308 / 560 = 0.55, each slot is 84 wide and the knobs sit at 350,
    // 434 and 518.
    const float t = std::min((e + 8.0f - F.left) / w, 0.75f);
    const float slot = (1.0f - t) * w / 3.0f;
    constexpr std::pair<std::string_view, std::string_view> knobs[] = {
        {"drive_db", "DRIVE"}, {"mix", "MIX"}, {"output_db", "OUTPUT"}};
    for (std::size_t k = 0; k < 3; ++k)
        fx_knob(ctx.panel, ui, F.left + t * w + (static_cast<float>(k) + 0.5f) * slot, cy + 2.0f, L.footer_extra,
                knobs[k].first, knobs[k].second, k_pitch);
    p.text({F.left + 10.0f, F.bottom - 10.0f}, Align2::left_center(), voice_latency_text(command, panel_sample_rate(ctx)),
           prop(9.5f), c::caption);
}

}  // namespace

// With robot on, the name of the set note takes the place of the semitones.
std::string format_pitch_shift(double value, const CommandContext& command) {
    if (map_value(command, "robot", 0.0) > 0.5)
        return "ROBOT " + std::string(widgets::note_names[rounded_index(map_value(command, "robot_note", 9.0), 11)]);
    return format_formant_shift(value);
}

std::string format_formant_shift(double value) {
    if (std::fabs(value) < 0.005) return "0 st";
    return fmt::format("{:+.1f} st", value);
}

// A fixed model, not a measurement of the voice: a slope of -6 dB per octave that passes 0 at 500
// Hz, plus three bumps. The floor of 0.1 stops the slope from rising further below 50 Hz. At 700
// Hz the slope gives -2.9 dB and the first bump 14, about 11.1 dB in all.
double voice_envelope_db(double f) noexcept {
    auto bump = [f](double centre, double width) {
        // The distance is in octaves, so a bump is symmetric on the logarithmic axis; one width
        // away it has dropped to 1/e.
        const double o = std::log2(f / centre) / width;
        return std::exp(-o * o);
    };
    return -6.0 * std::log2(std::max(f / 500.0, 0.1)) + 14.0 * bump(700.0, 0.35) + 10.0 * bump(1200.0, 0.3) +
           8.0 * bump(2700.0, 0.3);
}

// Returns count + 1 points spaced evenly along the logarithmic axis; a count of zero gives the
// single point at low. Dividing by ratio slides the whole envelope, so a ratio of 2 puts the 700
// Hz bump at 1400 Hz.
std::vector<Point> envelope_curve_points(int count, const Rect& plot, double low, double high, double ratio) {
    std::vector<Point> pts(static_cast<std::size_t>(std::max(count, 0)) + 1);
    for (int i = 0; i <= count; ++i) {
        const double t = count > 0 ? static_cast<double>(i) / count : 0.0;
        const double f = low * std::pow(high / low, t);
        const float e = static_cast<float>((voice_envelope_db(f / ratio) + 24.0) / 46.0);
        pts[static_cast<std::size_t>(i)] = {plot.left + plot.width() * static_cast<float>(t),
                                            plot.bottom - plot.height() * std::clamp(e, 0.0f, 1.0f)};
    }
    return pts;
}

// Finds the window that holds both traces and eases towards it. The caller keeps the returned view
// for the next frame; a span of zero marks a view that isn't set yet and makes the first one apply
// at once.
PitchView next_pitch_view(PitchView view, std::span<const float> sung, std::span<const float> out, double dt,
                          double pitch) noexcept {
    float lo = 0.0f, hi = 0.0f;
    bool any = false;
    for (std::span<const float> s : {sung, out})
        for (float v : s)
            if (v > 1.0f) {
                lo = any ? std::min(lo, v) : v;
                hi = any ? std::max(hi, v) : v;
                any = true;
            }
    if (any) {
        // Three semitones of air on each side, and at least 14 in all: notes 50 to 62 give centre
        // 56 and span 18.
        const float centre = (lo + hi) / 2.0f, span = std::max(hi - lo + 6.0f, 14.0f);
        if (!(view.span > 0.0f)) return {centre, span};
        // dt is capped at 0.1 s, so one step covers at most a quarter of the distance even after a
        // long pause; at 16 ms it covers 4 percent.
        const float a = static_cast<float>(std::min(std::min(dt, 0.1) * 2.5, 1.0));
        return {view.centre + (centre - view.centre) * a, view.span + (span - view.span) * a};
    }
    // With no pitch so far, the view is laid around note 57 and its shifted partner: a pitch of
    // +12 gives centre 63 and span 20, which holds both 57 and 69.
    if (!(view.span > 0.0f))
        return {static_cast<float>(pitch * 0.5 + 57.0), static_cast<float>(std::max(std::fabs(pitch) + 8.0, 14.0))};
    // Silence keeps the last window, so the grid doesn't jump between phrases.
    return view;
}

// Splits a trace into stretches that may be joined by a line, as pairs of first and last index,
// both included. Samples 60, 60.2, 64, 64.1 in view give (0, 1) and (2, 3), because the step of
// 3.8 exceeds 1.5.
std::vector<std::pair<std::size_t, std::size_t>> pitch_trace_runs(std::span<const float> v, float bottom, float top) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    // The two semitones beyond the window let a line leave across the edge instead of stopping
    // short of it.
    auto counts = [&](float x) { return x > 1.0f && bottom - 2.0f < x && x < top + 2.0f; };
    std::size_t start = 0;
    bool open = false;
    auto close = [&](std::size_t last) {
        if (open && last > start) runs.emplace_back(start, last);
        open = false;
    };
    for (std::size_t j = 0; j < v.size(); ++j) {
        if (!counts(v[j])) {
            // An open run implies an earlier sample, so j - 1 can't wrap; the same holds for
            // size() - 1 after the loop.
            if (open) close(j - 1);
            continue;
        }
        if (open && std::fabs(v[j] - v[j - 1]) > 1.5f) close(j - 1);
        if (!open) {
            start = j;
            open = true;
        }
    }
    if (open) close(v.size() - 1);
    return runs;
}

std::string voice_latency_text(const CommandContext& command, double rate) {
    const std::uint32_t window = pitch_window_samples(command.params, rate);
    if (window == 0) return "NO LATENCY";
    // A window of 2400 samples at 48000 Hz reads LOOK-AHEAD 50 MS.
    return fmt::format("LOOK-AHEAD {:.0f} MS", window * 1000.0 / rate);
}

std::string voice_key_text(const CommandContext& command, std::string_view project_key, std::string_view project_scale) {
    // An absent follow_project counts as on, so the project's key is shown unless the parameter is
    // turned off.
    if (map_value(command, "follow_project", 1.0) > 0.5) return fmt::format("KEY {} {}", project_key, project_scale);
    const std::uint32_t key = rounded_index(map_value(command, "key", 0.0), 11);
    const std::uint32_t scale = rounded_index(map_value(command, "scale", 0.0), 12);
    return fmt::format("KEY {} {}", widgets::note_names[key], tune_scales()[scale].display_name);
}

void draw_voice_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const FxLayout L = fx_panel_layout(ui.painter(), rect, 250.0f);
    const Rect& G = L.graph;
    // The pitch card takes 58 percent of the height, with 8 units between the cards: from a top of
    // 0, a height of 500 splits at 290, so one card ends at 286 and the other starts at 294.
    const float split = G.top + 0.58f * G.height();
    draw_pitch_card(ctx, ui, {G.left, G.top, G.right, split - 4.0f}, L.wide);
    draw_formant_card(ctx, ui, {G.left, split + 4.0f, G.right, G.bottom});
    draw_side(ctx, ui, L, command);
    draw_footer(ctx, ui, L, command);
}

}  // namespace quelvor::panel
