/*
 * Builds a panel for a built-in from its descriptor alone: continuous parameters become knobs,
 * enums become rows of choices, bools become toggles, and some effects get a graph in the space
 * left below. generic_layout fixes the positions and draw_generic_panel paints by them; both sort
 * parameters with param_class, so a change to that rule moves and redraws controls together.
 * graph_of picks the graph by the effect's id. The graph functions share one signature, read
 * parameters through the context, and give the meter readouts a meaning that differs from effect
 * to effect.
 */
#include "fx/generic_panel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/fx/curves.h"
#include "fx/cards.h"
#include "widgets/value_text.h"
#include "fx/controls.h"
#include "fx/curves.h"
#include "fx/generic_graphs.h"
#include "param/labels.h"
#include "services/tempo/tempo_map.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

using GraphFn = void (*)(const wx::Painter& p, const Rect& well, const Rect& plot, wx::Color accent,
                         EffectPanelContext& ctx, const DelayBank* taps);

float pv(EffectPanelContext& ctx, std::string_view key) {
    return static_cast<float>(param_value(ctx.panel.view, key));
}

// Reads one meter value, or the fallback when the effect has no taps.
float slot(const DelayBank* taps, std::size_t k, float fallback) { return taps != nullptr ? taps->readout(k) : fallback; }

void graph_caption(const wx::Painter& p, const Rect& well, std::string_view text) {
    paint_caption(p, well.left + 8.0f, well.top + 10.0f, Align2::left_center(), text, c::caption);
}

void tick_label(const wx::Painter& p, float x, const Rect& well, std::string_view text) {
    p.text({x + 3.0f, well.bottom - 8.0f}, Align2::left_center(), text, mono(9.0f), c::caption);
}

void vline(const wx::Painter& p, float x, float top, float bottom, wx::Color col, float width = 1.0f) {
    p.line_segment({x, top}, {x, bottom}, wx::Stroke{width, col});
}

// Draws one gain curve for each band side by side, and when live a bar from the zero line to the
// current gain at the current level. Readouts 0 to 2 are the band levels in dB, 3 to 5 their gains
// in dB.
void band_gain_graph(const wx::Painter& p, const Rect& W, const Rect& P, wx::Color, EffectPanelContext& ctx,
                     const DelayBank* taps) {
    struct Band { const char* label; wx::Color colour; };
    static constexpr Band bands[3] = {{"LOW", wx::Color::hex(0xd46a6a)}, {"MID", wx::Color::hex(0xe3a545)},
                                      {"HIGH", wx::Color::hex(0x4fb3c8)}};
    const float amount = pv(ctx, "amount");
    const float mid = P.centre_y(), H = P.height(), cell = P.width() / 3.0f, bw = cell - 12.0f;
    for (int b = 0; b < 3; ++b) {
        const float x0 = P.left + static_cast<float>(b) * cell, x1 = x0 + bw;
        p.line_segment({x0, mid}, {x1, mid}, wx::Stroke{1.0f, wx::Color::hex(0x3a3e45)});
        const auto curve = band_gain_points(amount, P, b);
        stroke_polyline(p, curve, 1.5f, with_alpha(bands[b].colour, 178.0f / 255.0f));
        if (ctx.live) {
            // Held to the curve's -80..0 dB axis so that the bar's centre stays within its band's
            // cell.
            const float level = std::clamp(slot(taps, b, 0.0f), -80.0f, 0.0f);
            const float gain = slot(taps, 3 + b, 0.0f);
            const float x = x0 + (level + 80.0f) / 80.0f * bw;
            // Must use the same scale as band_gain_points, or the bar would not meet the curve: at
            // H = 180 a gain of +9 dB ends 45 px above the middle.
            const float y = mid - gain / 18.0f * H / 2.0f;
            // min and max keep the rectangle upright for cuts as well as lifts.
            p.rect_filled(to_wx(Rect{x - 5.0f, std::min(mid, y), x + 5.0f, std::max(mid, y)}), wx::CornerRadii::same(2.0f),
                          gain < 0.0f ? wx::Color::hex(0xe06a4a) : wx::Color::hex(0x58b98a));
            p.text({x1, P.top + 6.0f}, Align2::right_center(), fmt::format("{:+.1f} dB", gain), mono(10.0f), c::bright);
        }
        paint_caption(p, x0, P.top + 6.0f, Align2::left_center(), bands[b].label, bands[b].colour);
    }
    graph_caption(p, W, "GAIN AGAINST LEVEL PER BAND  \u00b7  UP LIFTS QUIET DETAIL, DOWN SQUEEZES PEAKS");
}

// Serves both pump and gater, which differ in the key of their shape parameter and in the gain
// function's branch. Readout 0 is the current level from 0 to 1; readout 1 tells whether the pump
// follows the sidechain key.
void bar_level_graph(const wx::Painter& p, const Rect& W, const Rect& P, wx::Color accent, EffectPanelContext& ctx,
                     const DelayBank* taps) {
    const bool pump = ctx.panel.view.row->id == "pump";
    const float depth = pv(ctx, "depth");
    const auto shape = whole_number(param_value(ctx.panel.view, pump ? "shape" : "pattern"));
    const auto rate = whole_number(param_value(ctx.panel.view, "rate"));
    // While the key drives the pump, the curve over the bar does not describe the level, so it is
    // dimmed and the caption changes.
    const bool following = pump && taps != nullptr && ctx.live && taps->readout(1) > 0.5f;
    for (int j = 0; j <= 4; ++j) vline(p, P.left + static_cast<float>(j) * P.width() / 4.0f, W.top, W.bottom, c::rule);
    const auto curve = bar_level_points(pump, shape, rate, depth, P);
    fill_under(p, curve, P.bottom, with_alpha(accent, following ? 0.08f : 0.28f), with_alpha(accent, 0.03f));
    stroke_polyline(p, curve, 2.0f, with_alpha(accent, following ? 0.35f : 1.0f));
    if (ctx.live) {
        // Without a song, a default SongTiming supplies the tempo.
        const TempoMap map = build_tempo_map(ctx.song ? ctx.song->timing : SongTiming{});
        const double beat = seconds_to_beats(map.segments, ctx.song_position_s);
        // The position within a bar of four beats: beat 6 gives 1.5 bars, so the playhead stands
        // at half the width.
        const double f = beat / 4.0 - std::trunc(beat / 4.0);
        const float x = P.left + P.width() * static_cast<float>(f);
        vline(p, x, W.top, W.bottom, wx::Color::premultiplied(127, 127, 127, 127));
        const float level = std::clamp(slot(taps, 0, 0.0f), 0.0f, 1.0f);
        p.circle_filled({x, P.bottom - level * P.height()}, 4.0f, wx::Color::white());
    }
    graph_caption(p, W, following ? "LEVEL  \u00b7  FOLLOWING THE SIDECHAIN KEY" : "LEVEL OVER ONE BAR");
}

// Plots level against time, with 0 dB at the top and -60 dB at the bottom, and when live adds a
// narrow meter at the right edge on the same scale.
void tail_decay_graph(const wx::Painter& p, const Rect& W, const Rect& P, wx::Color accent, EffectPanelContext& ctx,
                      const DelayBank* taps) {
    const float decay = pv(ctx, "decay_s"), amount = pv(ctx, "shimmer");
    const bool frozen = param_value(ctx.panel.view, "freeze") > 0.5;
    const float span = tail_span_seconds(decay), step = tail_tick_step(span);
    // The steps are whole seconds, so the labels without decimals are exact. A span of 4 s gets
    // ticks at 0, 1, 2, 3 and 4.
    for (float t = 0.0f; t <= span; t += step) {
        const float x = P.left + t / span * P.width();
        vline(p, x, W.top, W.bottom, wx::Color::hex(0x1a1c20));
        tick_label(p, x, W, fmt::format("{:.0f} s", t));
    }
    const auto line = tail_decay_points(decay, frozen, P);
    fill_under(p, line, P.bottom, with_alpha(accent, 0.25f), with_alpha(accent, 0.02f));
    stroke_polyline(p, line, 2.0f, accent);
    // A frozen tail does not fall, so the halo, which is computed from the decay, is left out.
    if (amount > 0.0f && !frozen)
        stroke_polyline(p, tail_halo_points(decay, amount, P), 1.5f, wx::Color::premultiplied(178, 178, 178, 178));
    if (ctx.live) {
        // Readout 0 is a linear level, turned here into dB below full scale: 0.1 gives 20, so the
        // meter's top lies a third of the way down. The floor of 1e-7 keeps the logarithm finite
        // and yields 140, the value also used without taps; both clamp to the bottom and give a
        // bar of no height.
        const float a = taps != nullptr ? -20.0f * std::log10(std::max(taps->readout(0), 1e-7f)) : 140.0f;
        const float top = P.top + std::clamp(a / 60.0f, 0.0f, 1.0f) * P.height();
        const bool blue = taps != nullptr && taps->readout(1) > 0.5f;
        p.rect_filled(to_wx(Rect{W.right - 10.0f, top, W.right - 5.0f, P.bottom}), wx::CornerRadii::same(2.0f),
                      wx::Color::hex(blue ? 0x4fb3c8 : 0x4cb87c));
    }
    graph_caption(p, W, frozen ? "FROZEN: THE TAIL IS HELD" : "TAIL DECAY  \u00b7  WHITE = THE PITCHED-UP HALO");
}

// Shows the filter's response at both ends of its sweep and, when live, at the cutoff in use now,
// which readout 0 gives in Hz.
void filter_travel_graph(const wx::Painter& p, const Rect& W, const Rect& P, wx::Color accent, EffectPanelContext& ctx,
                         const DelayBank* taps) {
    const float low = pv(ctx, "low_hz");
    // The range is in octaves: 200 Hz with a range of 2 reaches 800 Hz, and a negative range would
    // sweep downwards.
    const float high = low * std::exp2(pv(ctx, "range"));
    VaspFilterSettings s;
    s.type = param_value(ctx.panel.view, "type") <= 0.5 ? 4 : 0;
    s.resonance = pv(ctx, "res");
    // The grid and the graph must be given the same frequency limits, or the lines would not match
    // the curves.
    freq_grid(p, W, 16.0, 24000.0);
    const FreqGraph graph{W, 16.0, 24000.0};
    const float xl = graph.x_of(low), xh = graph.x_of(high);
    // Ordered with min and max because the far end lies left of the start when the range is
    // negative.
    p.rect_filled(to_wx(Rect{std::min(xl, xh), W.top, std::max(xl, xh), W.bottom}), {}, with_alpha(accent, 0.07f));
    // Type and resonance stay the same for both curves; only the cutoff in s is replaced.
    for (float f : {low, high}) {
        s.cutoff = f;
        stroke_polyline(p, filter_curve_points(graph, P, s, 0, 140), 1.2f, with_alpha(accent, 0.5f));
    }
    // A reading of 20 Hz or less draws no current curve.
    if (ctx.live && taps != nullptr && taps->readout(0) > 20.0f) {
        s.cutoff = taps->readout(0);
        const auto now = filter_curve_points(graph, P, s, 0, 140);
        fill_under(p, now, P.bottom, wx::Color::premultiplied(35, 35, 35, 35), wx::Color::premultiplied(2, 2, 2, 2));
        stroke_polyline(p, now, 2.0f, wx::Color::white());
    }
    graph_caption(p, W, "THE FILTER'S TRAVEL  \u00b7  WHITE = NOW");
}

// Draws ten input partials at multiples of 200 Hz and, for each, the output partials it turns
// into. This graph depends on parameters alone and takes no readouts.
void partials_graph(const wx::Painter& p, const Rect& W, const Rect& P, wx::Color accent, EffectPanelContext& ctx,
                    const DelayBank*) {
    const float shift = pv(ctx, "shift_hz");
    const bool ring = param_value(ctx.panel.view, "mode") > 0.5;
    auto x_of = [&](float f) { return P.left + std::clamp(f / 2400.0f, 0.0f, 1.0f) * P.width(); };
    for (int f = 0; f <= 2400; f += 400) {
        vline(p, x_of(static_cast<float>(f)), W.top, W.bottom, wx::Color::hex(0x1a1c20));
        tick_label(p, x_of(static_cast<float>(f)), W, widgets::format_hz(f));
    }
    for (int j = 1; j <= 10; ++j) {
        // Heights fall with the square root of the partial's number, so partial 4 is half as tall
        // as partial 1. Outputs take the height of their source, which shows where each one came
        // from.
        const float h = 0.8f * P.height() / std::sqrt(static_cast<float>(j));
        const float xin = x_of(200.0f * static_cast<float>(j));
        vline(p, xin, P.bottom, P.bottom - h, wx::Color::premultiplied(67, 72, 80, 153), 2.0f);
        for (float f : shifted_partials(j, shift, ring)) {
            // Painted after the grey input line and slightly wider, so at a shift of 0 the accent
            // covers it.
            vline(p, x_of(f), P.bottom, P.bottom - h, accent, 2.5f);
            p.circle_filled({x_of(f), P.bottom - h}, 3.0f, accent);
        }
    }
    graph_caption(p, W, ring ? "RING MODULATION: EVERY PARTIAL SPLITS IN TWO  \u00b7  GREY = IN"
                             : "EVERY PARTIAL MOVES BY THE SAME HZ  \u00b7  GREY = IN");
}

// Draws output against input for the chosen curve, with the straight line of an unprocessed signal
// behind it and the area between them tinted.
void transfer_graph(const wx::Painter& p, const Rect& W, const Rect& P, wx::Color accent, EffectPanelContext& ctx,
                    const DelayBank* taps) {
    const auto type = whole_number(param_value(ctx.panel.view, "type"));
    const float drive = pv(ctx, "drive_db"), mix = pv(ctx, "mix");
    const Rect box = transfer_box(P);
    const float mx = box.centre_x(), my = box.centre_y();
    p.line_segment({box.left, my}, {box.right, my}, wx::Stroke{1.0f, c::rule});
    p.line_segment({mx, box.top}, {mx, box.bottom}, wx::Stroke{1.0f, c::rule});
    // A mix of 0 reduces transfer_points to the straight line, whatever the type and drive.
    const auto identity = transfer_points(box, type, drive, 0.0f, -1.0f, 1.0f, 201);
    const auto curve = transfer_points(box, type, drive, mix, -1.0f, 1.0f, 201);
    fill_between_curves(p, curve, identity, with_alpha(accent, 0.16f));
    stroke_polyline(p, identity, 1.0f, wx::Color::hex(0x3a3e45));
    stroke_polyline(p, curve, 2.0f, accent);
    if (ctx.live && taps != nullptr) {
        const float level = std::clamp(taps->readout(0), 0.0f, 1.0f);
        // Redraws only the stretch the signal reaches in both directions: a level of 0.5 covers
        // the middle half of the box. Levels up to 0.003 draw nothing.
        if (level > 0.003f) stroke_polyline(p, transfer_points(box, type, drive, mix, -level, level, 61), 3.0f, wx::Color::white());
    }
    graph_caption(p, W, "TRANSFER CURVE  \u00b7  WHITE = THE PART THE SIGNAL IS USING");
}

// An id without an entry gives nullptr, and the caller then leaves the well empty. A new graph
// needs a line here and a function of the GraphFn signature.
GraphFn graph_of(std::string_view id) {
    if (id == "ott") return band_gain_graph;
    if (id == "pump" || id == "gater") return bar_level_graph;
    if (id == "shimmer") return tail_decay_graph;
    if (id == "autowah") return filter_travel_graph;
    if (id == "shifter") return partials_graph;
    if (id == "distortion") return transfer_graph;
    return nullptr;
}

}  // namespace

// Units other than enum and bool all count as continuous and so get a knob.
ParamClass param_class(const ParamDescriptor& row) noexcept {
    if (row.unit == "enum") return ParamClass::enumerated;
    if (row.unit == "bool") return ParamClass::on_off;
    return ParamClass::continuous;
}

// Both ends of the range are choices: 0 to 3 gives 4. A negative span counts as 0, so the result
// is at least 1.
std::size_t choice_count(const ParamDescriptor& row) noexcept {
    const double span = row.max - row.min;
    return static_cast<std::size_t>(whole_number(span)) + 1;
}

// Turns a stored value into a position counted from the minimum: with a minimum of 1, the value
// 2.6 rounds to 3 and gives index 2. Values below the minimum, and NaN, give 0.
std::size_t choice_index(const ParamDescriptor& row, double value) noexcept {
    const double r = std::round(value);
    const std::uint64_t v = r > 0.0 ? static_cast<std::uint64_t>(r) : 0;
    const std::uint64_t lo = whole_number(row.min);
    return v < lo ? 0 : static_cast<std::size_t>(v - lo);
}

// Stacks the content downwards: description, knobs, choice rows, a row for toggles, then the well.
// Each part starts where the one before ended, so more choice rows leave a smaller well.
GenericLayout generic_layout(const BuiltinDescriptor& row, const Rect& panel) {
    GenericLayout l;
    l.card = panel.inset(10.0f);
    l.content = {l.card.left + 8.0f, l.card.top + 24.0f, l.card.right - 8.0f, l.card.bottom - 6.0f};
    const Rect& C = l.content;
    const float w = C.width();
    l.knob_size = w > 700.0f ? 46.0f : 32.0f;
    std::size_t knobs = 0;
    for (const auto& p : row.params) knobs += param_class(p) == ParamClass::continuous;
    // Knobs share the width but never get more than their size plus 70 px: 4 knobs in 800 px could
    // have 200 each and get 116. Counting at least one knob avoids a division by zero.
    l.column_width = std::min(w / static_cast<float>(std::max<std::size_t>(knobs, 1)), l.knob_size + 70.0f);
    float y = C.top + 42.0f + l.knob_size + 44.0f;
    for (const auto& p : row.params) {
        if (param_class(p) != ParamClass::enumerated) continue;
        // Stops at the first row that would pass the bottom edge, so later choices get no control
        // here.
        if (y + 22.0f > C.bottom) break;
        // Holds a pointer into the descriptor's parameters, which must therefore outlive the
        // layout.
        l.choices.push_back({&p, y});
        y += 28.0f;
    }
    l.toggle_y = y;
    l.toggles_fit = y + 22.0f <= C.bottom;
    // The 34 px for toggles are reserved even when the effect has none.
    const Rect well{C.left, y + 34.0f, C.right, C.bottom};
    // A well of 70 px or less is not set at all, and drawing then ends after the controls.
    if (well.height() > 70.0f) {
        l.well = well;
        l.plot = well.inset(14.0f, 22.0f);
    }
    return l;
}

// Looks up the descriptor, lays it out and paints the card, the controls and then the graph. An
// unknown built-in draws nothing.
void draw_generic_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const BuiltinDescriptor* row = find_builtin(command.builtin);
    if (row == nullptr) return;
    const wx::Painter p = ui.painter();
    const wx::Color accent = k_generic_accent;
    const GenericLayout l = generic_layout(*row, rect);
    p.rect(to_wx(l.card), wx::CornerRadii::same(5.0f), c::card, wx::Stroke{1.0f, c::outline});
    const std::string title = upper_ascii(row->name);
    if (!title.empty()) {
        p.rect_filled(to_wx(Rect{l.card.left + 9.0f, l.card.top + 8.0f, l.card.left + 12.0f, l.card.top + 17.0f}),
                      wx::CornerRadii::same(1.0f), accent);
        paint_caption(p, l.card.left + 17.0f, l.card.top + 12.5f, Align2::left_center(), title, c::dim);
    }
    const Rect& C = l.content;
    p.text({C.left, C.top + 15.0f}, Align2::left_center(), row->description, prop(11.0f), c::dim, 0.0f, C.width());

    // These count only the controls drawn of their own class, so other parameters in between leave
    // no gaps.
    std::size_t knob = 0, toggle = 0;
    for (const auto& param : row->params) {
        if (param_class(param) != ParamClass::continuous) continue;
        const float x = C.left + (static_cast<float>(knob) + 0.5f) * l.column_width;
        fx_knob(ctx.panel, ui, x, C.top + 42.0f + l.knob_size / 2.0f, l.knob_size, param.key, param_knob_label(param.key),
                accent);
        ++knob;
    }
    for (const auto& choice : l.choices) {
        const ParamDescriptor& param = *choice.row;
        const float y = choice.y;
        paint_caption(p, C.left + 2.0f, y + 11.0f, Align2::left_center(), upper_ascii(param.key), c::caption);
        const std::size_t count = choice_count(param);
        std::vector<std::string> labels = enum_choice_labels(param.description);
        // Surplus labels are cut to the number of choices. With too few, some values could not be
        // picked by name, so the parameter gets a value field instead.
        if (labels.size() > count) labels.resize(count);
        const double v = param_value(ctx.panel.view, param.key);
        if (labels.size() < count) {
            fx_value_field(ctx.panel, ui, {C.left + 78.0f, y, C.left + 148.0f, y + 22.0f}, param.key);
            continue;
        }
        const float width = std::min(C.width() - 80.0f, static_cast<float>(count) * 86.0f);
        // The origin and key are part of the id, which separates this control from the same one in
        // another panel.
        const wx::Id id = ui.make_id("rack_seg", command.origin, param.key);
        if (auto picked = fx_segmented_choice(ui, {C.left + 78.0f, y, C.left + 78.0f + width, y + 22.0f}, id, labels,
                                              choice_index(param, v), accent)) {
            // The reverse of choice_index: with a minimum of 1, picking index 2 stores 3.
            const double value = static_cast<double>(whole_number(param.min) + *picked);
            json::Value object = json::Value::object();
            object[std::string(param.key)] = value;
            apply_params_json(ctx.panel, object);
        }
    }
    // One check covers the whole row, so the toggles appear together or not at all.
    if (l.toggles_fit) {
        for (const auto& param : row->params) {
            if (param_class(param) != ParamClass::on_off) continue;
            const float x = C.left + 78.0f + 96.0f * static_cast<float>(toggle);
            fx_toggle(ctx.panel, ui, {x, l.toggle_y, x + 90.0f, l.toggle_y + 22.0f}, param.key, upper_ascii(param.key), accent);
            ++toggle;
        }
    }
    if (!l.well) return;
    const Rect& W = *l.well;
    paint_well(p, W);
    if (GraphFn graph = graph_of(command.builtin)) {
        // Graphs may draw beyond the plot, as with gains above 18 dB, so clipping keeps them 1 px
        // inside the well.
        const wx::Painter clipped = p.with_clip(to_wx(W.inset(1.0f)));
        graph(clipped, W, l.plot, accent, ctx, ctx.memory.taps.get());
    }
    paint_card(p, W);
}

}  // namespace quelvor::panel
