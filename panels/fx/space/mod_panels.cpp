/*
 * Draws the phaser, flanger and tremolo panels around one shared graph of their modulation. Each
 * panel reads its parameters, builds a curve from them and passes it with an axis range and grid
 * to the graph painter, which caches the static picture and draws the labels and the moving
 * playhead afresh. The header goes over the graph, then the frame, and the knob row follows; the
 * flanger and tremolo fill the area that row hands back with their own controls. Small helpers map
 * values to the axis, thin out labels and word the notes.
 */
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <functional>

#include "fx/cards.h"
#include "fx/controls.h"
#include "fx/curves.h"
#include "fx/dynamics_frame.h"
#include "fx/space/space_panels.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_right = wx::Color::hex(0x4fb3c8);

// What a panel passes to the graph painter. The panels fill it by position, so the field order
// matters. The spans and the curve's captures refer to the caller's locals and are valid only
// during that call.
struct LfoGraph {
    Rect rect;
    // Separates the graphs in the shared cache: the phaser passes 2, the flanger 3 and the tremolo
    // 4.
    std::uint8_t cache_byte = 2;
    std::span<const double> content;
    float minimum = 0.0f, maximum = 1.0f;
    bool log = false;
    // Phase is counted in cycles and runs from 0 to 2 across the plot; channel 0 is the left, 1
    // the right.
    std::function<float(float phase, std::uint32_t channel)> curve;
    std::string (*label)(float) = nullptr;
    std::span<const float> grid;
};

// Two cycles of the modulation per channel, the value grid and, while the
// effect runs, the playhead at its LFO phase. Gives the plot rect.
Rect paint_mod_lfo_graph(const wx::Ui& ui, const wx::Painter& p, const CommandContext& command, const DelayBank* taps,
                         wx::Color accent, const LfoGraph& g) {
    const Rect& R = g.rect;
    p.rect_filled(to_wx(R), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter gp = well_painter(ui, R);
    const Rect P{R.left + 48.0f, R.top + 32.0f, R.right - 12.0f, R.bottom - 12.0f};
    auto y_of = [&](float v) { return P.bottom - lfo_axis_position(v, g.minimum, g.maximum, g.log) * P.height(); };
    // The key tells which graph of which effect this is, the hash what it was drawn from; a lookup
    // needs both, so changed parameters or a new rect lead to a rebuild.
    const std::uint64_t key = hash_label(command.origin, g.cache_byte);
    const std::uint64_t hash = hash_points_rect(g.content, R, 0);
    SpaceGraphCache& cache = space_graph_cache();
    const SpaceGraphEntry* entry = cache.find(key, hash);
    if (entry == nullptr) {
        auto pic = std::make_shared<Picture>();
        for (float v : g.grid) {
            const float y = std::round(y_of(v)) + 0.5f;
            pic->line({R.left + 1.0f, y}, {R.right - 1.0f, y}, {1.0f, k_fine_grid});
        }
        for (int k = 0; k < 3; ++k) {
            const float x = std::round(P.left + static_cast<float>(k) * P.width() / 2.0f) + 0.5f;
            pic->line({x, P.top - 6.0f}, {x, P.bottom}, {1.0f, k == 1 ? c::rule : k_fine_grid});
        }
        // One segment for every two pixels, at least eight: a plot 600 px wide gets 300.
        const int n = static_cast<int>(std::max(P.width() / 2.0f, 8.0f));
        auto points = [&](std::uint32_t ch) {
            std::vector<wx::Vec2> pts;
            pts.reserve(static_cast<std::size_t>(n) + 1);
            for (int i = 0; i < n; ++i)
                pts.push_back({P.left + P.width() * static_cast<float>(i) / static_cast<float>(n),
                               y_of(g.curve(2.0f * static_cast<float>(i) / static_cast<float>(n), ch))});
            // The end point is added on its own so that the curve meets the right edge at exactly
            // two cycles.
            pts.push_back({P.right, y_of(g.curve(2.0f, ch))});
            return pts;
        };
        // The right channel goes first, so the left one's fill and line lie over it.
        pic->polyline(points(1), {1.5f, with_opacity(k_right, 229)});
        const auto left = points(0);
        const wx::Color top = with_opacity(accent, 40), base = with_opacity(accent, 5);
        // The fill is a row of quads from the curve down to the plot's bottom, each fading from
        // the stronger tint to the weaker. It starts at 1 because a quad joins a point to the one
        // before.
        for (std::size_t i = 1; i < left.size(); ++i)
            pic->quad(left[i - 1], top, left[i], top, {left[i].x, P.bottom}, base, {left[i - 1].x, P.bottom}, base);
        pic->polyline(left, {2.0f, accent});
        SpaceGraphEntry fresh;
        fresh.content = hash;
        fresh.picture = std::move(pic);
        for (const wx::Vec2 q : left) fresh.values.emplace_back(q.x, q.y);
        entry = &cache.store(key, std::move(fresh));
    }
    entry->picture->paint(gp);

    std::vector<float> ys;
    for (float v : g.grid) ys.push_back(y_of(v));
    // Labels are thinned by their distance on screen, so a grid line may stay without one in a low
    // graph.
    for (std::size_t i : lfo_label_indices(ys))
        gp.text({R.left + 6.0f, ys[i] - 6.5f}, Align2::left_center(), g.label(g.grid[i]), prop(8.5f), c::caption);

    if (taps != nullptr) {
        // Brings the phase into 0..1. fmod keeps the sign, so -0.25 needs the added 1 to become
        // 0.75, and NaN is shown as 0.
        float ph = std::fmod(taps->readout(0), 1.0f);
        if (ph < 0.0f) ph += 1.0f;
        if (std::isnan(ph)) ph = 0.0f;
        // Halved because the plot holds two cycles: the playhead runs through the first half and
        // then starts again.
        const float x = P.left + P.width() * ph / 2.0f;
        // Right before left, so that the left dot is on top where the two meet.
        for (std::uint32_t ch : {1u, 0u}) {
            const wx::Color colour = ch == 1 ? k_right : accent;
            gp.line_segment({x, P.top - 6.0f}, {x, P.bottom}, {1.0f, with_opacity(wx::Color::white(), 30)});
            // The dot is computed from the curve itself, not from the cached points, so it sits on
            // the line at phases between them.
            const wx::Vec2 dot{x, y_of(g.curve(ph, ch))};
            gp.circle_filled(dot, 5.0f, c::well);
            gp.circle_stroke(dot, 5.0f, {2.0f, colour});
        }
    }
    return P;
}

float pv(const EffectPanelContext& ctx, std::string_view key) {
    return static_cast<float>(param_value(ctx.panel.view, key));
}

void frame_graph(const wx::Painter& p, const Rect& r) { paint_well_frame(p, r); }

}  // namespace

// Maps a value to 0..1 along the axis, 0 at the bottom. On the phaser's log axis from 50 to 16000,
// 1000 lies at about 0.52. The log form needs lo above zero; the floor on v keeps zero and
// negative values out of the logarithm.
float lfo_axis_position(float v, float lo, float hi, bool log) noexcept {
    float t = log ? std::log(std::max(v, 1e-6f) / lo) / std::log(hi / lo) : (v - lo) / (hi - lo);
    // An empty range with v on it divides zero by zero; clamp would let that NaN through.
    if (std::isnan(t)) t = 0.0f;
    return std::clamp(t, 0.0f, 1.0f);
}

// Keeps the first label and then those at least 13 px from the last one kept, not from the last
// one seen: for 100, 92 and 84 the middle one is dropped and 84 stays, 16 px from 100.
std::vector<std::size_t> lfo_label_indices(std::span<const float> ys) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < ys.size(); ++i)
        if (out.empty() || std::fabs(ys[i] - ys[out.back()]) >= 13.0f) out.push_back(i);
    return out;
}

// Sync wins over the rate when it is above zero. The tremolo asks for the word cycle, the phaser
// and flanger for sweep.
std::string modulation_rate_text(double sync, double rate, bool cycle) {
    if (sync > 0.0) return fmt::format("{} per {}", sync_label(sync), cycle ? "cycle" : "sweep");
    return fmt::format("{:.2f} Hz", rate);
}

std::string phaser_note_text(double sync, double rate, double stages) {
    double s = std::round(stages);
    if (std::isnan(s)) s = 0.0;
    const auto whole = static_cast<long long>(s);
    // Two stages make one notch, with at least one shown: 6 stages give 3. The plural starts at 4
    // stages, the first count that gives two notches.
    const long long notches = std::max(whole / 2, 1LL);
    return fmt::format("{} \u00b7 {} notch{}", modulation_rate_text(sync, rate, false), notches, whole >= 4 ? "es" : "");
}

// Phases within one degree of 180 or below one degree count as the named modes; 90, for example,
// is a stereo tremolo.
std::string tremolo_mode_item(double phase) {
    if (std::fabs(phase - 180.0) < 1.0) return "AUTO-PAN";
    if (phase < 1.0) return "TREMOLO";
    return "STEREO TREMOLO";
}

void draw_phaser_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const SpaceLayout l = space_panel_layout(p, rect);
    const wx::Color accent = panel_accent(command.bypass, wx::Color::hex(0x57b894));
    constexpr std::string_view keys[] = {"stages", "rate_hz", "sync", "depth", "feedback", "center_hz", "spread", "mix"};
    // The values come in the order of keys, and the note below picks sync, rate and stages out by
    // position, so a reordered list would need new indices.
    const auto content = read_param_values(ctx.panel.view, keys);
    // Spread is stored in degrees and the curve works in cycles: 90 becomes 0.25.
    const PhaserCurve curve{pv(ctx, "center_hz"), pv(ctx, "depth"), pv(ctx, "spread") / 360.0f};
    constexpr float grid[] = {100.0f, 1000.0f, 10000.0f};
    paint_mod_lfo_graph(ui, p, command, ctx.memory.taps.get(), accent,
                        {l.graph, 2, content, 50.0f, 16000.0f, true,
                         [&](float t, std::uint32_t ch) { return phaser_lfo_value(curve, t, ch); }, format_phaser_axis,
                         grid});
    const LegendEntry items[] = {{"LEFT", accent}, {"RIGHT", k_right}};
    paint_space_header(p, l.graph, "SWEEP", items, phaser_note_text(content[2], content[1], content[0]), c::dim);
    frame_graph(p, l.graph);
    constexpr KnobSpec first[] = {{"depth", "DEPTH", 0, widgets::percent_text}, {"mix", "MIX", 0, widgets::percent_text}};
    constexpr KnobSpec second[] = {{"stages", "STAGES", 0, widgets::whole_number_text},
                                   {"feedback", "RESONANCE", 0, format_signed_percent},
                                   {"center_hz", "CENTER", 1, widgets::format_hz},
                                   {"spread", "STEREO", 0, format_degrees}};
    draw_rate_sync_row(ctx, ui, l, command, accent, k_mod_sync, first, second, 0.0f);
}

void draw_flanger_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const SpaceLayout l = space_panel_layout(p, rect);
    const wx::Color accent = panel_accent(command.bypass, wx::Color::hex(0xd98ac0));
    constexpr std::string_view keys[] = {"delay_ms", "rate_hz", "sync", "depth", "feedback", "through_zero", "spread", "mix"};
    const auto content = read_param_values(ctx.panel.view, keys);
    const FlangerCurve curve{pv(ctx, "delay_ms"), pv(ctx, "depth"), pv(ctx, "spread") / 360.0f, content[5] > 0.5};
    // The floor gives the axis a height even when the delay is near zero. It affects the range
    // only; the curve and grid use the real delay.
    const float top = std::max(curve.delay_ms, 0.5f);
    const float d = curve.delay_ms;
    const float grid_plain[] = {0.25f * d, 0.5f * d, 0.75f * d};
    // In through-zero mode the axis runs from -top to top, so the grid is placed around 0: a delay
    // of 8 ms gives lines at -4, 0 and 4.
    const float grid_zero[] = {-0.5f * d, 0.0f, 0.5f * d};
    const Rect P = paint_mod_lfo_graph(
        ui, p, command, ctx.memory.taps.get(), accent,
        {l.graph, 3, content, curve.through_zero ? -top : 0.0f, top, false,
         [&](float t, std::uint32_t ch) { return flanger_lfo_value(curve, t, ch); }, format_flanger_axis,
         curve.through_zero ? std::span<const float>(grid_zero) : std::span<const float>(grid_plain)});
    if (curve.through_zero) {
        // The symmetric range puts zero at the plot's centre. The dashes are drawn after the graph
        // and so lie over its curves.
        const float y = P.centre_y();
        const Point line[2] = {{P.left, y}, {P.right, y}};
        paint_dashed_line(well_painter(ui, l.graph), line, {1.0f, c::dim}, 4.0f, 3.0f);
    }
    const LegendEntry items[] = {{"LEFT", accent}, {"RIGHT", k_right}};
    paint_space_header(p, l.graph, curve.through_zero ? "DELAY \u00b7 THROUGH ZERO" : "DELAY", items,
                       modulation_rate_text(content[2], content[1], false), c::dim);
    frame_graph(p, l.graph);
    constexpr KnobSpec first[] = {{"depth", "DEPTH", 0, widgets::percent_text},
                                  {"feedback", "FEEDBACK", 0, format_signed_percent},
                                  {"mix", "MIX", 0, widgets::percent_text}};
    constexpr KnobSpec second[] = {{"delay_ms", "DELAY", 1, widgets::ms_fine_text}, {"spread", "STEREO", 0, format_degrees}};
    const Rect a = draw_rate_sync_row(ctx, ui, l, command, accent, k_mod_sync, first, second, 0.4f);
    const float O = l.second_extra;
    const float cx = a.centre_x(), w = std::min(a.width(), 150.0f);
    // The toggle is 22 px high and at most 150 wide, centred across the area that the knob row
    // left free.
    const Rect toggle{cx - w / 2.0f, a.top + O / 2.0f - 11.0f, cx + w / 2.0f, a.top + O / 2.0f + 11.0f};
    fx_toggle(ctx.panel, ui, toggle, "through_zero", "Through zero", accent);
    paint_caption(p, cx, toggle.bottom + 10.0f, Align2::center_center(), "MODE", c::dim);
}

void draw_tremolo_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const SpaceLayout l = space_panel_layout(p, rect);
    const wx::Color accent = panel_accent(command.bypass, wx::Color::hex(0xd46a6a));
    constexpr std::string_view keys[] = {"rate_hz", "sync", "depth", "shape", "phase", "smooth_ms", "mix"};
    const auto content = read_param_values(ctx.panel.view, keys);
    // NaN is replaced before the cast, and the clamp keeps the result a valid index into the four
    // shape names below.
    double shape_r = std::round(content[3]);
    if (std::isnan(shape_r)) shape_r = 0.0;
    const auto shape = static_cast<std::int64_t>(std::clamp(shape_r, 0.0, 3.0));
    const double phase = content[4];
    const TremoloCurve curve{shape, pv(ctx, "mix"), pv(ctx, "depth"), static_cast<float>(phase) / 360.0f};
    constexpr float grid[] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The axis ends at 1.05, so a curve at full level stays clear of the plot's top.
    paint_mod_lfo_graph(ui, p, command, ctx.memory.taps.get(), accent,
                        {l.graph, 4, content, 0.0f, 1.05f, false,
                         [&](float t, std::uint32_t ch) { return tremolo_lfo_value(curve, t, ch); }, format_tremolo_axis,
                         grid});
    const std::string mode = tremolo_mode_item(phase);
    const LegendEntry items[] = {{mode, accent}, {"LEFT", accent}, {"RIGHT", k_right}};
    paint_space_header(p, l.graph, "LEVEL", items, modulation_rate_text(content[1], content[0], true), c::dim);
    frame_graph(p, l.graph);
    constexpr KnobSpec first[] = {{"depth", "DEPTH", 0, widgets::percent_text}, {"mix", "MIX", 0, widgets::percent_text}};
    constexpr KnobSpec second[] = {{"phase", "STEREO PHASE", 0, format_degrees},
                                   {"smooth_ms", "SMOOTHING", 0, format_smoothing_ms}};
    const Rect a = draw_rate_sync_row(ctx, ui, l, command, accent, k_tremolo_sync, first, second, 0.58f);
    // Two strips with a 5 px gap share the area: a height of 40 gives 17 px each, and 20 is the
    // most they take.
    const float h = std::min((a.height() - 6.0f) / 2.0f, 20.0f);
    static const std::vector<std::string> shapes = {"Sine", "Triangle", "Square", "Saw"};
    if (auto k = fx_segmented_choice(ui, {a.left, a.top, a.right, a.top + h}, ui.make_id("trem_shape", command.origin),
                                     shapes, static_cast<std::size_t>(shape), accent))
        write_params(ctx.panel, {{"shape", double(*k)}});
    static const std::vector<std::string> modes = {"Tremolo (both sides)", "Auto-pan (side to side)"};
    // A phase that is neither near 0 nor near 180 selects an index past the last mode, so that no
    // cell matches it; a click on one then writes exactly 0 or 180.
    const std::size_t selected = phase < 1.0 ? 0 : std::fabs(phase - 180.0) < 1.0 ? 1 : modes.size();
    if (auto k = fx_segmented_choice(ui, {a.left, a.top + h + 5.0f, a.right, a.top + 2.0f * h + 5.0f},
                                     ui.make_id("trem_mode", command.origin), modes, selected, accent))
        write_params(ctx.panel, {{"phase", *k == 0 ? 0.0 : 180.0}});
}

}  // namespace quelvor::panel
