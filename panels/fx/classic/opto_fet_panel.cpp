/*
 * Draws two compressor panels on one shared skeleton. Each panel reads its live figures from the
 * delay bank through slot, then has draw_classic_frame paint the cards, meter and history graph.
 * The rectangles that call returns place everything painted afterwards, so it has to come first.
 * The two side columns take one large knob apiece, while the bottom strip holds a choice cell,
 * small knobs and a status bar from left to right. The text and colour helpers turn a live figure
 * into what the panel shows.
 */
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "fx/classic/classic_panels.h"
#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/space/space_text.h"
#include "fx/space/tempo_sync.h"
#include "widgets/knob.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

// The key names the parameter that fx_knob edits, the label goes to the knob itself, and the
// caption is painted near the top of the column.
struct ColumnKnob {
    std::string_view caption, key, label;
};

struct ClassicParts {
    ClassicFrame frame;
    ClassicLayout columns;
    Rect graph;
};

// The strip card, the column cards, the meter and the history graph.
ClassicParts draw_classic_frame(const wx::Painter& p, const Rect& rect, const DelayBank* taps, float reduction,
                                float full_scale, const SecondText* note) {
    ClassicParts parts;
    parts.frame = classic_frame(rect);
    const Rect& in = parts.frame.inner;
    const float o = parts.frame.strip_top;
    paint_filled_card(p, {in.left, o, in.right, in.bottom});
    // The columns stop 8 px above the strip card, which leaves a gap between the two.
    parts.columns = classic_panel_layout(p, {in.left, in.top, in.right, o - 8.0f}, parts.frame.wide);
    const Rect& C = parts.columns.centre;
    // The meter returns the y where it ends, and the graph takes what is left of the centre column
    // below it.
    const float below = paint_level_meter(p, C, "GAIN REDUCTION", reduction, full_scale, true, note);
    parts.graph = {C.left, below, C.right, C.bottom};
    paint_level_gr_graph(p, parts.graph, taps, -48.0f, false);
    return parts;
}

void draw_column_knobs(EffectPanelContext& ctx, const wx::Ui& ui, const ClassicLayout& l, const ColumnKnob& left,
                       const ColumnKnob& right, wx::Color accent) {
    const wx::Painter p = ui.painter();
    for (auto [col, k] : {std::pair{l.left, left}, std::pair{l.right, right}}) {
        const float cx = col.centre_x();
        fx_knob(ctx.panel, ui, cx, col.centre_y() - 14.0f, l.meter_size, k.key, k.label, accent);
        paint_caption(p, cx, col.top + 12.0f, Align2::center_center(), k.caption, c::caption);
    }
}

// The choice cell picked this frame, with its caption under it.
std::optional<std::size_t> strip_choice(const wx::Ui& ui, const Rect& r, wx::Id id, std::span<const std::string> labels,
                                        std::size_t selected, wx::Color accent, std::string_view caption) {
    // The cells passed in are 22 px high, so a caption centred 34 px below the top sits 12 px
    // under the cell.
    paint_caption(ui.painter(), r.centre_x(), r.top + 34.0f, Align2::center_center(), caption, c::dim);
    return fx_segmented_choice(ui, r, id, labels, selected, accent);
}

void paint_status(const wx::Painter& p, float status_left, float o, float B, float R, std::string_view caption,
                  float value, wx::Color fill, const std::string& readout) {
    paint_caption(p, status_left - 4.0f, o + 18.0f, Align2::left_center(), caption, c::caption);
    const float m = (o + B) / 2.0f;
    const Rect bar{status_left - 4.0f, m - 4.0f, R - 10.0f, m + 4.0f};
    p.rect_filled(to_wx(bar), wx::CornerRadii::same(2.0f), c::track);
    // std::clamp hands a NaN straight through, so it is turned into 0 first; otherwise it would
    // reach the bar's width.
    const float v = std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f);
    // At 1 % or less the fill is left out, and just the empty track and its outline show.
    if (v > 0.01f)
        p.rect_filled(to_wx(Rect{bar.left, bar.top, bar.left + v * bar.width(), bar.bottom}), wx::CornerRadii::same(2.0f),
                      fill);
    p.rect_stroke(to_wx(bar), wx::CornerRadii::same(2.0f), {1.0f, c::outline});
    p.text({status_left - 4.0f, B - 18.0f}, Align2::left_center(), readout, prop(10.5f), c::dim);
}

// Without a delay bank the panels still draw, using the fallback in place of a live readout.
float slot(const DelayBank* taps, std::size_t k, float fallback) { return taps != nullptr ? taps->readout(k) : fallback; }

}  // namespace

std::string opto_hold_note(float reduction, float held, float lets_go) {
    // The negated test also catches NaN, which gives an empty note just like a reduction of 0.3 dB
    // or less.
    if (!(reduction > 0.3f)) return {};
    return fmt::format("HOLDING {:.1f} dB \u00b7 LETS GO OVER {:.1f} s", held, lets_go);
}

std::string opto_release_text(float v) {
    const float m = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
    // Maps 0..1 linearly onto 1 to 5 seconds: 0 reads 1.0 s, 0.5 reads 3.0 s and 1 reads 5.0 s.
    return fmt::format("release {:.1f} s", 1.0f + 4.0f * m);
}

std::string fet_colour_word(float v) {
    const float m = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
    // Each bound belongs to the next word up, so exactly 0.15 is already "warm".
    if (m < 0.15f) return "clean";
    if (m < 0.45f) return "warm";
    if (m < 0.75f) return "gritty";
    return "crushed";
}

wx::Color fet_colour_fill(float v) noexcept {
    const float m = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
    // Rounds and limits before the cast, because converting a float outside 0..255 to an 8-bit
    // integer is undefined.
    auto ch = [](float x) { return static_cast<std::uint8_t>(std::clamp(std::round(x), 0.0f, 255.0f)); };
    // Blends from (227, 165, 69) at 0, the same colour as the FET panel's base accent, to (224,
    // 106, 74) at 1.
    return wx::Color::rgb(ch(227.0f - 3.0f * m), ch(165.0f - 59.0f * m), ch(69.0f + 5.0f * m));
}

void draw_opto_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const wx::Color accent = panel_accent(command.bypass, wx::Color::hex(0x94b857));
    const DelayBank* taps = ctx.memory.taps.get();
    // The readout numbers are a contract with whatever fills the bank: 0 reduction, 1 memory, 2
    // release time left, 3 held reduction.
    const float reduction = slot(taps, 0, 0.0f), memory = slot(taps, 1, 0.0f), lets_go = slot(taps, 2, 1.0f),
                held = slot(taps, 3, 0.0f);
    const std::string hold = opto_hold_note(reduction, held, lets_go);
    const SecondText note{hold, accent};
    // An empty hold text becomes a null note, so the meter gets no second text while little is
    // being reduced.
    const ClassicParts parts = draw_classic_frame(p, rect, taps, reduction, 18.0f, hold.empty() ? nullptr : &note);
    draw_column_knobs(ctx, ui, parts.columns, {"HOW HARD", "peak_reduction", "PEAK REDUCTION"},
                      {"MAKE-UP", "gain_db", "GAIN"}, accent);
    const ClassicFrame& f = parts.frame;
    const float o = f.strip_top, k = f.knob;
    // Puts the middle of the 22 px cell on the small knobs' centre line: y0 + 11 equals o + k / 2
    // + 10, which is ky below.
    const float y0 = o + k / 2.0f - 1.0f;
    const Rect choice{f.inner.left + 10.0f, y0, f.inner.left + 10.0f + (f.wide ? 190.0f : 140.0f), y0 + 22.0f};
    static const std::vector<std::string> modes = {"Compress", "Limit"};
    const std::size_t selected = param_value(ctx.panel.view, "limit") > 0.5 ? 1 : 0;
    if (auto pick = strip_choice(ui, choice, ui.make_id("opto_mode", command.origin), modes, selected, accent, "MODE"))
        write_params(ctx.panel, {{"limit", double(*pick)}});
    const float status_left = f.inner.right - (f.wide ? 150.0f : 96.0f);
    const float a0 = choice.right + 12.0f, a1 = status_left - 8.0f;
    // The two knobs stand s apart around the middle of the free space. With a 300 px gap and k =
    // 40, s is min(150, 102) = 102, so they sit 51 px either side of mid.
    const float s = std::min((a1 - a0) / 2.0f, 62.0f + k), mid = (a0 + a1) / 2.0f, ky = o + k / 2.0f + 10.0f;
    fx_knob(ctx.panel, ui, mid - s / 2.0f, ky, k, "warmth", "WARMTH", accent);
    fx_knob(ctx.panel, ui, mid + s / 2.0f, ky, k, "mix", "MIX", accent);
    paint_status(p, status_left, o, f.inner.bottom, f.inner.right, "CELL MEMORY", memory, accent,
                 opto_release_text(memory));
}

void draw_fet_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const wx::Color accent = panel_accent(command.bypass, wx::Color::hex(0xe3a545));
    const DelayBank* taps = ctx.memory.taps.get();
    const float reduction = slot(taps, 0, 0.0f), colour = slot(taps, 1, 0.0f);
    const bool all = param_value(ctx.panel.view, "all") > 0.5;
    const SecondText note{"ALL RATIOS IN", accent};
    const ClassicParts parts = draw_classic_frame(p, rect, taps, reduction, 24.0f, all ? &note : nullptr);
    draw_column_knobs(ctx, ui, parts.columns, {"DRIVE IN", "input_db", "INPUT"}, {"LEVEL OUT", "output_db", "OUTPUT"},
                      accent);
    const ClassicFrame& f = parts.frame;
    const float o = f.strip_top, k = f.knob;
    const float y0 = o + k / 2.0f - 1.0f;
    const Rect choice{f.inner.left + 10.0f, y0, f.inner.left + 10.0f + (f.wide ? 230.0f : 168.0f), y0 + 22.0f};
    static const std::vector<std::string> ratios = {"4", "8", "12", "20", "ALL"};
    constexpr double steps[] = {4, 8, 12, 20};
    // The ALL cell overrides the ratio. Otherwise the step nearest to the stored ratio lights up,
    // so steps must keep the order of the first four labels.
    const std::size_t selected = all ? 4 : nearest_log_step(param_value(ctx.panel.view, "ratio"), steps);
    if (auto pick = strip_choice(ui, choice, ui.make_id("fet_ratio", command.origin), ratios, selected, accent, "RATIO")) {
        // ALL leaves the stored ratio untouched, while a numbered cell has to clear "all" as well,
        // or ALL would stay selected over the new ratio.
        if (*pick == 4) write_params(ctx.panel, {{"all", 1.0}});
        else write_params(ctx.panel, {{"all", 0.0}, {"ratio", steps[*pick]}});
    }
    const float status_left = f.inner.right - (f.wide ? 120.0f : 74.0f);
    const float a0 = choice.right + 12.0f, a1 = status_left - 8.0f, w = a1 - a0, ky = o + k / 2.0f + 10.0f;
    // fx_knob has no argument for a KnobExtra, so this knob calls the widget directly. The extra
    // is passed by address and must live until the call returns.
    widgets::KnobExtra attack{format_attack_us};
    widgets::draw_param_knob(ctx.panel, const_cast<wx::Ui&>(ui), a0 + w / 6.0f, ky, k, "attack_us", "ATTACK", accent,
                             &attack);
    // Three knobs sit at 1/6, 3/6 and 5/6 of the free width; with w = 180 that is 30, 90 and 150
    // px from a0.
    fx_knob(ctx.panel, ui, a0 + w * 3.0f / 6.0f, ky, k, "release_ms", "RELEASE", accent);
    fx_knob(ctx.panel, ui, a0 + w * 5.0f / 6.0f, ky, k, "mix", "MIX", accent);
    paint_status(p, status_left, o, f.inner.bottom, f.inner.right, "COLOUR", colour, fet_colour_fill(colour),
                 fet_colour_word(colour));
}

}  // namespace quelvor::panel
