/*
 * Lays out and paints the limiter panel: level graph with a draggable ceiling line, gain reduction
 * column, four readings and a knob footer. The draw call gets its rectangles from the layout, the
 * ceiling from the parameter view and the meter values from the tap bank. The graph, the line and
 * its drag share one scale of -36 to +6 dB, so a change of range must be made in all of them
 * together. Without a tap bank the panel still paints, with no traces and with dashes for
 * readings.
 */
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/dynamics_panels.h"
#include "fx/param_handle.h"
#include "fx/taps.h"
#include "widgets/paint.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_accent = wx::Color::hex(0xe3a545);
constexpr wx::Color k_in = wx::Color::hex(0x6f7886);
constexpr wx::Color k_out = wx::Color::hex(0x4fb3c8);
constexpr wx::Color k_over = wx::Color::hex(0xe05545);

constexpr KnobCell k_knobs[] = {{"gain_db", "GAIN"}, {"ceiling_db", "CEILING"}, {"release_ms", "RELEASE"}};

// Characters, not bytes: the dash form holds a three-byte em dash.
std::size_t char_count(std::string_view s) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the dash form with LUFS
    // counts as 7 characters although it takes 9 bytes.
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}

}  // namespace

// Works inward from the padded edges: the footer comes first because the graph ends 8 px above it,
// and the column and the readings then share the graph's bottom. Between graph and readings lie 8
// px, the 34 px column and 8 px more, which makes the 50.
LimiterLayout limiter_layout(const Rect& r) {
    const PanelForm f = panel_form(r);
    LimiterLayout l;
    l.reading_width = f.wide ? 150.0f : 104.0f;
    const float left = r.left + f.pad, top = r.top + f.pad, right = r.right - f.pad, bottom = r.bottom - f.pad;
    const float cw = l.reading_width;
    l.footer = {left, bottom - f.footer(), right, bottom};
    l.graph = {left, top, right - cw - 50.0f, l.footer.top - 8.0f};
    l.column = {right - cw - 42.0f, top, right - cw - 8.0f, l.graph.bottom};
    l.readings = {right - cw, top, right, l.graph.bottom};
    // Starts just under the divider line that the draw call puts at 20.5 px, leaving the caption
    // strip above it free.
    l.plot = {l.graph.left, top + 21.0f, l.graph.right, l.graph.bottom};
    return l;
}

// Puts -36 dB on the bottom edge and +6 dB on the top. With a 210 px plot, a ceiling of -1 dB lies
// 35 / 42 * 210 = 175 px above the bottom.
float ceiling_y(const Rect& plot, float ceil) noexcept { return plot.bottom - (ceil + 36.0f) / 42.0f * plot.height(); }

std::string limiter_reading_text(float v, std::string_view unit, bool live) {
    // The -120 stand-by value fails this test and so becomes a dash; NaN does too, since the
    // comparison is false.
    if (live && v >= -90.0f) return fmt::format("{:.1f} {}", v, unit);
    return fmt::format("\u2014  {}", unit);
}

float limiter_reading_size(std::string_view text, float rh, float cw) {
    const float n = static_cast<float>(std::max<std::size_t>(char_count(text), 4));
    // Takes the smaller of a height limit and a width limit that allows 0.62 of the size per
    // character. Ten characters in a 104 px column give 88 / 6.2, about 14.2; at 150 px the result
    // of 21.6 is cut to 19.
    return std::clamp(std::min(0.42f * rh, (cw - 16.0f) / (0.62f * n)), 9.5f, 19.0f);
}

std::string lookahead_text(double rate) {
    // Five milliseconds in samples, cut to a whole number: 48000 gives 240 and 44100 gives 220. A
    // rate of zero or below shows 0.
    const double n = rate * 0.005;
    return fmt::format("5 ms \u00b7 {} smp", n > 0.0 ? static_cast<std::uint64_t>(n) : 0);
}

void draw_limiter_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const PanelForm f = panel_form(rect);
    const LimiterLayout l = limiter_layout(rect);
    const Rect& G = l.graph;
    const wx::Color accent = panel_accent(command.bypass, k_accent);
    const DelayBank* taps = ctx.memory.taps.get();
    const float ceil = static_cast<float>(param_value(ctx.panel.view, "ceiling_db"));
    const bool run = taps != nullptr && taps_have_run(*taps);
    // Until the taps have run, the caller's own idle value stands in for the readout: 0 for the
    // reduction column, -120 for the readings.
    auto slot = [&](std::size_t k, float none) { return run ? taps->readout(k) : none; };

    paint_footer_card(p, l.footer.left, l.footer.right, l.footer.bottom, f);
    p.rect_filled(to_wx(G), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter gp = well_painter(ui, G);
    gp.line_segment({G.left, G.top + 20.5f}, {G.right, G.top + 20.5f}, {1.0f, c::rule});
    if (taps != nullptr && taps->ring_count() >= 3) {
        const TapGraph view{taps, l.plot, 240, -36.0f, 6.0f};
        widgets::paint_db_grid(gp, to_wx(l.plot), -36.0f, 6.0f, 6.0f);
        paint_dynamics_graph(view, gp, 0, k_in, 0.3f, 0.7f);
        paint_dynamics_graph(view, gp, 1, k_out, 0.22f, 0.95f);
        paint_history_line(view, gp);
    }
    const float H = l.plot.height();
    const float yc = ceiling_y(l.plot, ceil);
    // The mapping is the inverse slope of ceiling_y: at 210 px one dB is 5 px, so 10 px upwards
    // adds 2 dB, or 0.5 dB with Shift.
    const HandleResponse h = drag_param_handle(
        ctx.panel, ui, command, "ceil", {G.left, yc - 6.0f, G.right, yc + 6.0f}, "ceiling_db",
        [H](double s, wx::Vec2 d, bool shift) { return s + double(d.y) / (double(H) / -42.0) * (shift ? 0.25 : 1.0); },
        wx::CursorIcon::resize_ns);
    gp.line_segment({G.left, yc}, {G.right, yc}, h.active() ? wx::Stroke{2.0f, wx::Color::white()} : wx::Stroke{1.5f, accent});
    paint_caption(gp, G.left + 8.0f, yc - 8.0f, Align2::left_center(), "CEILING " + signed_db_text(ceil), accent);
    const LegendEntry legend[] = {{"IN", k_in}, {"OUT", k_out}, {"GR", c::reduction}};
    paint_legend(gp, G, "INPUT AFTER GAIN \u00b7 OUTPUT \u00b7 GAIN REDUCTION", "LEVEL", legend);
    paint_well_frame(p, G);
    paint_gr_column(p, l.column, slot(0, 0.0f), 18.0f);

    struct Reading {
        const char* label;
        std::size_t slot;
        const char* unit;
        bool peak;
    };
    constexpr Reading rows[] = {{"TRUE PEAK", 1, "dBTP", true}, {"TRUE PEAK MAX", 4, "dBTP", true},
                                {"MOMENTARY", 2, "LUFS", false}, {"SHORT-TERM", 3, "LUFS", false}};
    const float cw = l.reading_width, top = l.readings.top;
    // The 18 px are the three 6 px gaps between the four boxes.
    const float rh = std::min((G.bottom - top - 18.0f) / 4.0f, 64.0f);
    for (std::size_t i = 0; i < 4; ++i) {
        const float yt = top + float(i) * (rh + 6.0f), yb = yt + rh;
        p.rect(to_wx(Rect{l.readings.left, yt, l.readings.right, yb}), wx::CornerRadii::same(3.0f), c::well,
               {1.0f, c::outline});
        paint_caption(p, l.readings.left + 8.0f, yt + 10.0f, Align2::left_center(), rows[i].label, c::caption);
        const float v = slot(rows[i].slot, -120.0f);
        const std::string text = limiter_reading_text(v, rows[i].unit, ctx.live);
        const float s = limiter_reading_size(text, rh, cw);
        p.text({l.readings.left + 8.0f, yb - s / 2.0f - 5.0f}, Align2::left_center(), text, mono(s),
               rows[i].peak && v > ceil + 0.3f ? k_over : c::bright);
    }

    const float left = l.footer.left, W = l.footer.width();
    // Centres three knob cells in the left 70 % of the footer; the look-ahead text begins where
    // that part ends. For W = 600 and a 44 px knob the step is 106 and the centres lie at 104, 210
    // and 316 px.
    const float step = std::min(0.7f * W / 3.0f, 62.0f + f.knob);
    const float start = left + 0.35f * W - 1.5f * step;
    for (std::size_t i = 0; i < 3; ++i)
        fx_knob(ctx.panel, ui, start + (float(i) + 0.5f) * step, l.footer.top + 10.0f + f.knob / 2.0f, f.knob,
                k_knobs[i].key, k_knobs[i].label, accent);
    const float x = left + 0.7f * W, ym = l.footer.centre_y();
    paint_caption(p, x, ym - 8.0f, Align2::left_center(), "LOOK-AHEAD", c::caption);
    p.text({x, ym + 8.0f}, Align2::left_center(), lookahead_text(panel_sample_rate(ctx)), mono(10.0f), c::dim);
}

}  // namespace quelvor::panel
