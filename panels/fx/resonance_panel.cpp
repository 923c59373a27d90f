// The resonance suppressor's panel: input and output spectra with the live
// cut profile hanging from the top, the focus band's two draggable edges, the
// DEPTH knob with the cut meter, and the footer's stereo mode, DELTA and knobs.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "fx/controls.h"
#include "fx/curves.h"
#include "fx/dynamics_frame.h"
#include "fx/param_handle.h"
#include "fx/taps.h"
#include "fx/vocal_panels.h"
#include "widgets/knob_variants.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_cut = wx::Color::hex(0xe06a4a);
constexpr wx::Color k_accent = wx::Color::hex(0xe3a545);
constexpr wx::Color k_in = wx::Color::hex(0x6f7886);
constexpr wx::Color k_out = wx::Color::hex(0x4fb3c8);

// The newest frames of the cut ring and the profile shown, kept between frames.
struct ResonanceScratch {
    // Twice the 128 values of one profile, so a whole frame fits inside it wherever the writer
    // stands in the current one.
    std::vector<float> read = std::vector<float>(256, 0.0f);
    std::vector<float> shown = std::vector<float>(128, 0.0f);
};

struct Graph {
    Rect plot;
    // Log position with 20 Hz on the left edge and 20 kHz on the right, so 200 Hz lies a third of
    // the way across. The floor of 1 Hz keeps the logarithm finite; values outside the range are
    // not clamped and land beside the plot.
    float x_of(double f) const noexcept {
        return plot.left + plot.width() * static_cast<float>(std::log(std::max(f, 1.0) / 20.0) / std::log(1000.0));
    }
};

// Ring 0 feeds the IN curve and ring 1 the OUT curve, in that order so the output lies on top.
// With fewer than two rings nothing is drawn.
void draw_spectra(EffectPanelContext& ctx, const wx::Painter& p, const DelayBank& taps, const Graph& g, double dt) {
    if (taps.ring_count() < 2) return;
    const Rect& plot = g.plot;
    // One point for two pixels, kept within 64 to 560: a plot 700 px wide gets 350.
    const auto n = static_cast<std::size_t>(std::clamp(std::floor(plot.width() / 2.0f), 64.0f, 560.0f));
    const FreqGraph axis{plot, 20.0, 20000.0};
    const double rate = taps.sample_rate.load(std::memory_order_relaxed);
    SpectrumAnalyser* caches[2] = {&ctx.memory.input_analyser, &ctx.memory.output_analyser};
    std::vector<Point> pts(n);
    for (std::size_t k = 0; k < 2; ++k) {
        update_spectrum(*caches[k], taps, k, rate, axis, n, dt, 4.5);
        const auto& d = caches[k]->display;
        // A display with no value at -120 dB or above, which includes one holding nothing but NaN,
        // gets no curve.
        if (std::none_of(d.begin(), d.end(), [](float v) { return v >= -120.0f; })) continue;
        // Maps -90 dB to the bottom edge and -6 dB to the top, so -48 dB sits at half height. The
        // lower limit of -0.02 lets quiet points sink just below the plot, where the caller's clip
        // hides the line.
        for (std::size_t i = 0; i < n; ++i)
            pts[i] = {plot.left + (static_cast<float>(i) + 0.5f) / static_cast<float>(n) * plot.width(),
                      plot.bottom - std::clamp((d[i] + 90.0f) / 84.0f, -0.02f, 1.0f) * plot.height()};
        if (k == 0) {
            fill_under(p, pts, plot.bottom, with_opacity(k_in, 51), with_opacity(k_in, 7));
            stroke_polyline(p, pts, 1.0f, with_opacity(k_in, 153));
        } else {
            stroke_polyline(p, pts, 1.4f, with_opacity(k_out, 242));
        }
    }
}

// Gives the cut shown now (0 while the engine is not active).
float draw_cut_profile(const wx::Painter& p, const DelayBank& taps, const Graph& g, ResonanceScratch& s, double dt,
                       float depth, double lo, double hi) {
    if (taps.ring_count() < 3) return 0.0f;
    const bool active = taps.readout(3) > 0.5f;
    taps.newest(2, s.read);
    const std::uint64_t written = taps.rings[2]->written.load(std::memory_order_relaxed);
    // Profiles of 128 values lie back to back in the ring, so the last complete one must be cut
    // out at its own boundary. With 300 values written, 44 belong to an unfinished frame, start is
    // 84, and read[84..211] holds values 128 to 255. Start stays within 1 to 128, which keeps the
    // copy inside the 256 values.
    const std::size_t start = 128 - static_cast<std::size_t>(written % 128);
    std::array<float, 128> target{};
    // An inactive engine leaves the target at zero, so the old profile glides back to the top edge
    // instead of vanishing at once.
    if (active) std::copy_n(s.read.begin() + static_cast<std::ptrdiff_t>(start), 128, target.begin());
    smooth_cut_profile(s.shown, target, dt);

    const Rect& plot = g.plot;
    // The scale follows the depth: 1.25 times the depth takes 42% of the plot's height, which puts
    // the dashed line about a third of the way down at 12 dB. Below 6 dB the scale stays fixed, so
    // 3 dB draws its line at about 17%.
    const float scale = 0.42f * plot.height() / std::max(1.25f * std::max(depth, 6.0f), 1.0f);
    // The 128 bins are spread evenly in log frequency from 20 Hz to this top. The floor of 1000 Hz
    // keeps them rising from left to right when the readout is 0.
    const double top = std::max(static_cast<double>(taps.readout(1)), 1000.0);
    if (std::any_of(s.shown.begin(), s.shown.end(), [](float v) { return v > 0.05f; })) {
        std::vector<Point> pts(128);
        for (std::size_t b = 0; b < 128; ++b)
            pts[b] = {g.x_of(20.0 * std::pow(top / 20.0, static_cast<double>(b) / 127.0)), plot.top + s.shown[b] * scale};
        fill_under(p, pts, plot.top, with_opacity(k_cut, 140), with_opacity(k_cut, 63));
        stroke_polyline(p, pts, 1.6f, k_cut);
    }
    const float y = plot.top + depth * scale;
    const Point line[2] = {{g.x_of(lo), y}, {g.x_of(hi), y}};
    paint_dashed_line(p, line, {1.0f, with_opacity(k_cut, 153)}, 4.0f, 3.0f);
    p.text({g.x_of(hi) - 6.0f, y + 8.0f}, Align2::right_center(), fmt::format("-{:.1f} dB", depth), prop(9.0f),
           with_opacity(k_cut, 229));
    return active ? taps.readout(0) : 0.0f;
}

// Draws one edge of the focus band with a drag area reaching 6 px to either side. Its label sits
// on the side of the line that faces into the band.
void draw_band_handle(EffectPanelContext& ctx, const wx::Ui& ui, const wx::Painter& p, const Graph& g, const Rect& card,
                      std::string_view key, std::string_view label, double at, bool right) {
    const float x = g.x_of(at);
    const wx::Id id = ui.make_id("focus", key);
    const float left = g.plot.left, width = g.plot.width();
    const HandleResponse h = drag_param_handle(
        ctx.panel, ui, id, {x - 6.0f, g.plot.top, x + 6.0f, g.plot.bottom}, key,
        [g, left, width](double start, wx::Vec2 travel, bool) {
            return 20.0 * std::pow(1000.0, (g.x_of(start) + travel.x - left) / width);
        },
        wx::CursorIcon::resize_ew);
    p.line_segment({x, g.plot.top}, {x, g.plot.bottom},
                   h.active() ? wx::Stroke{2.0f, wx::Color::white()} : wx::Stroke{1.2f, k_accent});
    // While dragged and until it reads back, the label shows the value written.
    double shown = param_value(ctx.panel.view, key);
    if (const auto* d = ui.ctx().memory().get<HandleDragState>(id)) shown = d->candidate;
    const std::string text = fmt::format("{} {}", label, widgets::format_hz(shown));
    p.text({right ? x - 5.0f : x + 5.0f, card.bottom - 34.0f}, right ? Align2::right_center() : Align2::left_center(), text,
           prop(9.5f), k_accent);
}

}  // namespace

std::string format_depth_db(double value) { return fmt::format("{:.1f} dB", value); }

std::string resonance_latency_text(double rate) {
    // Latency in samples times 1000, so dividing by the rate gives milliseconds. Both 1024 samples
    // at 48 kHz and 2048 at 96 kHz read 21 MS.
    const double samples = rate > 60000.0 ? 2048000.0 : 1024000.0;
    return fmt::format("LATENCY {:.0f} MS \u00b7 COMPENSATED", samples / rate);
}

// Moves the shown profile towards the target, quickly up and steadily down. At 60 frames a second
// a rise covers two thirds of the gap per frame, and a fall loses 0.5 dB per frame (30 dB a
// second) without passing the target. From dt = 0.025 on, a rise arrives in one step.
void smooth_cut_profile(std::span<float> shown, std::span<const float> target, double dt) noexcept {
    const float rise = static_cast<float>(std::min(dt * 40.0, 1.0));
    const float fall = static_cast<float>(30.0 * dt);
    for (std::size_t b = 0; b < shown.size() && b < target.size(); ++b) {
        float& r = shown[b];
        if (target[b] > r) r += (target[b] - r) * rise;
        else r = std::max(target[b], r - fall);
    }
}

void draw_resonance_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const FxLayout L = fx_panel_layout(p, rect, 170.0f);
    const Rect& G = L.graph;
    const double low = param_value(ctx.panel.view, "low_hz"), high = param_value(ctx.panel.view, "high_hz");
    // Sorted, so the shading and the depth line keep their left-to-right order even when low_hz is
    // set above high_hz.
    const double lo = std::min(low, high), hi = std::max(low, high);
    const float depth = static_cast<float>(param_value(ctx.panel.view, "depth_db"));

    p.rect_filled(to_wx(G), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter gp = p.with_clip(to_wx(G.inset(1.0f)));
    gp.line_segment({G.left, G.top + 20.5f}, {G.right, G.top + 20.5f}, {1.0f, c::rule});
    const Graph g{{G.left, G.top + 21.0f, G.right, G.bottom}};
    freq_grid(gp, g.plot, 20.0, 20000.0);
    const wx::Color shade = wx::Color::premultiplied(0, 0, 0, 90);
    gp.rect_filled({{g.plot.left, g.plot.top}, {g.x_of(lo), g.plot.bottom}}, {}, shade);
    gp.rect_filled({{g.x_of(hi), g.plot.top}, {g.plot.right, g.plot.bottom}}, {}, shade);

    // Capped so that one long pause between frames lets the profile fall by 3 dB at most.
    const double dt = std::min(frame_time_step(ui, ui.make_id("res_clock")), 0.1);
    const wx::Id scratch_id = ui.make_id("res_scr");
    ResonanceScratch scratch;
    // The scratch is moved out here and put back after drawing. A return added in between would
    // leave moved-from vectors in memory, and the next frame indexes them as if they had their
    // full length.
    if (auto* kept = ui.ctx().memory().get<ResonanceScratch>(scratch_id)) scratch = std::move(*kept);
    float cut_now = 0.0f;
    if (const DelayBank* taps = ctx.memory.taps.get()) {
        draw_spectra(ctx, gp, *taps, g, dt);
        cut_now = draw_cut_profile(gp, *taps, g, scratch, dt, depth, lo, hi);
    }
    ui.ctx().memory().insert(scratch_id, std::move(scratch));

    const wx::Ui panel_ui = ui.child(to_wx(G.inset(1.0f)));
    draw_band_handle(ctx, panel_ui, gp, g, G, "low_hz", "LOW", lo, false);
    draw_band_handle(ctx, panel_ui, gp, g, G, "high_hz", "HIGH", hi, true);
    const bool delta = param_value(ctx.panel.view, "delta") > 0.5;
    const LegendEntry legend[] = {{"IN", k_in}, {"OUT", k_out}, {"CUT", k_cut}};
    paint_card_titles(gp, G, delta ? "SPECTRUM \u00b7 LISTENING TO WHAT IS REMOVED" : "SPECTRUM \u00b7 WHAT IS CUT",
                      delta ? "DELTA" : "SPECTRUM", legend);
    paint_well_frame(p, G);

    // Side column.
    const Rect& S = L.side;
    const float size = std::max(std::min(L.meter_width, S.height() - 54.0f - 60.0f), 36.0f);
    widgets::draw_hero_knob(ctx.panel, mut(ui), {{S.left, S.top}, {S.right, S.bottom - 54.0f}}, size, command, "depth_db",
                            "DEPTH", k_cut, format_depth_db);
    p.text({S.left + 12.0f, S.bottom - 40.0f}, Align2::left_center(), "CUTTING NOW", prop(9.5f), c::caption);
    // Below 0.05 dB one decimal would print as "-0.0 dB", so the text drops the minus sign and
    // goes dim.
    const bool cutting = cut_now >= 0.05f;
    p.text({S.right - 12.0f, S.bottom - 40.0f}, Align2::right_center(),
           cutting ? fmt::format("-{:.1f} dB", cut_now) : std::string("0.0 dB"), prop(10.0f), cutting ? k_cut : c::dim);
    const wx::Rect bar{{S.left + 12.0f, S.bottom - 30.0f}, {S.right - 12.0f, S.bottom - 22.0f}};
    p.rect_filled(bar, wx::CornerRadii::same(2.0f), c::well);
    // A full bar means the cut has reached the depth setting: 3 dB at a depth of 12 fills a
    // quarter. The divisor is at least 1, so a depth of 0 cannot divide by zero.
    const float fill = bar.width() * std::clamp(cut_now / std::max(depth, 1.0f), 0.0f, 1.0f);
    if (fill > 0.0f) p.rect_filled({bar.min, {bar.min.x + fill, bar.max.y}}, wx::CornerRadii::same(2.0f), k_cut);
    p.rect_stroke(bar, wx::CornerRadii::same(2.0f), {1.0f, c::outline});

    // Footer.
    const Rect& F = L.footer;
    const float cy = F.top + 8.0f + L.footer_extra / 2.0f;
    const float top = cy - 10.0f, bottom = cy + 12.0f;
    float x = F.left + 10.0f;
    static const std::string modes[] = {"STEREO", "M/S", "MID", "SIDE"};
    const float sel_w = L.wide ? 220.0f : 160.0f;
    const double stereo = param_value(ctx.panel.view, "stereo");
    // The sign test comes before the cast because converting a negative number or NaN to size_t is
    // undefined; both select STEREO. Values above 3 select SIDE.
    const std::size_t selected = stereo > 0.0 ? static_cast<std::size_t>(std::min(std::round(stereo), 3.0)) : 0;
    if (auto pick = fx_segmented_choice(ui, {x, top, x + sel_w, bottom}, ui.make_id("seg", "plugin", "stereo"), modes,
                                        selected, k_accent))
        set_param(ctx.panel, "stereo", static_cast<double>(*pick));
    x += sel_w + 8.0f;
    const float chip = L.wide ? 70.0f : 56.0f;
    fx_toggle(ctx.panel, ui, {x, top, x + chip, bottom}, "delta", "DELTA", k_cut);
    const float e = x + chip;
    const float w = F.width();
    // The share of the footer taken by the controls on the left, capped at 0.6 so the six knobs
    // keep at least 40%. A wide footer of 900 px gives 316 / 900 = 0.35 and slots of about 97 px.
    const float t = std::min((e + 8.0f - F.left) / w, 0.6f);
    const float slot = (1.0f - t) * w / 6.0f;
    constexpr std::pair<std::string_view, std::string_view> knobs[] = {
        {"sharpness", "SHARPNESS"}, {"selectivity", "SELECTIVITY"}, {"attack_ms", "ATTACK"},
        {"release_ms", "RELEASE"},  {"mix", "MIX"},                 {"output_db", "OUTPUT"}};
    for (std::size_t k = 0; k < 6; ++k)
        fx_knob(ctx.panel, ui, F.left + t * w + (static_cast<float>(k) + 0.5f) * slot, cy + 2.0f, L.footer_extra,
                knobs[k].first, knobs[k].second, k_accent);
    p.text({F.left + 10.0f, F.bottom - 10.0f}, Align2::left_center(), resonance_latency_text(panel_sample_rate(ctx)),
           prop(9.5f), c::caption);
}

}  // namespace quelvor::panel
