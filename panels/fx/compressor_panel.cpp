/*
 * Draws the compressor panel: a transfer graph, a level history with a draggable threshold line, a
 * reduction column, the sidechain row and a row of knobs. compressor_layout cuts the panel into
 * rectangles, and the draw function fills them from the parameters and the delay bank. The
 * history's scale of -60 to +6 dB is shared by its grid, its curves, the threshold line and the
 * drag, so a change to one must be made in all of them.
 */
#include <algorithm>
#include <fmt/format.h>

#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/dynamics_panels.h"
#include "fx/param_handle.h"
#include "fx/sidechain_row.h"
#include "fx/taps.h"
#include "fx/transfer_graph.h"
#include "widgets/paint.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_accent = wx::Color::hex(0xe3a545);
constexpr wx::Color k_in = wx::Color::hex(0x6f7886);
constexpr wx::Color k_out = wx::Color::hex(0x4fb3c8);

// The knobs' parameter keys and labels, handed to draw_knob_row as one table.
constexpr KnobCell k_knobs[] = {{"threshold_db", "THRESHOLD"}, {"ratio", "RATIO"},     {"attack_ms", "ATTACK"},
                                {"release_ms", "RELEASE"},     {"knee_db", "KNEE"},    {"makeup_db", "MAKE-UP"},
                                {"mix", "MIX"}};

}  // namespace

CompressorLayout compressor_layout(const Rect& panel) {
    const PanelForm f = panel_form(panel);
    const float x0 = panel.left + f.pad, y0 = panel.top + f.pad, x1 = panel.right - f.pad, y1 = panel.bottom - f.pad;
    CompressorLayout l;
    l.footer = {x0, y1 - f.footer(), x1, y1};
    const float fy = l.footer.top;
    // Stacked upwards from the footer: an 8 px gap, a 22 px key row, then another 8 px gap above
    // which the graphs end.
    l.key_row = {x0, fy - 30.0f, x1, fy - 8.0f};
    l.content_bottom = fy - 38.0f;
    // The graph is as wide as it is high until that would pass 42 % of the inner width. With 1000
    // px of width, a 300 px height gives 300, but a 500 px height gives 420.
    const float s = std::min(l.content_bottom - y0, 0.42f * (x1 - x0));
    l.graph = {x0, y0, x0 + s, l.content_bottom};
    l.column = {x1 - 34.0f, y0, x1, l.content_bottom};
    // Ends 42 px from the right edge: the 34 px reduction column plus an 8 px gap.
    l.history = {l.graph.right + 8.0f, y0, x1 - 42.0f, l.content_bottom};
    return l;
}

// Maps -60 dB to the bottom and +6 dB to the top, 66 dB in total. In a plot 330 px high, -18 dB
// lies 42 / 66 * 330 = 210 px above the bottom.
float history_threshold_y(const Rect& plot, float t) noexcept {
    return plot.bottom - (t + 60.0f) / 66.0f * plot.height();
}

void draw_compressor_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const PanelForm f = panel_form(rect);
    const CompressorLayout l = compressor_layout(rect);
    const wx::Color accent = panel_accent(command.bypass, k_accent);
    const DelayBank* taps = ctx.memory.taps.get();
    const bool sidechain = command.sidechain.has_value();

    paint_footer_card(p, l.footer.left, l.footer.right, l.footer.bottom, f);
    p.rect_filled(to_wx(l.graph), wx::CornerRadii::same(4.0f), c::well);
    const TransferParams t{static_cast<float>(param_value(ctx.panel.view, "threshold_db")),
                           static_cast<float>(param_value(ctx.panel.view, "ratio")),
                           static_cast<float>(param_value(ctx.panel.view, "knee_db")),
                           static_cast<float>(param_value(ctx.panel.view, "makeup_db"))};
    const wx::Painter gp = well_painter(ui, l.graph);
    draw_transfer_graph(ctx.panel, ui, gp, l.graph, t, accent, command);

    const Rect& Y = l.history;
    p.rect_filled(to_wx(Y), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter hp = well_painter(ui, Y);
    // The half pixel centres the 1 px rule on a single pixel row, directly above the plot that
    // starts at 21.
    hp.line_segment({Y.left, Y.top + 20.5f}, {Y.right, Y.top + 20.5f}, {1.0f, c::rule});
    const Rect plot{Y.left, Y.top + 21.0f, Y.right, l.content_bottom};
    // The curves need at least three rings, and the key curve, read from ring 3, needs a fourth.
    if (taps != nullptr && taps->ring_count() >= 3) {
        const TapGraph view{taps, plot, 240, -60.0f, 6.0f};
        widgets::paint_db_grid(hp, to_wx(plot), -60.0f, 6.0f, 12.0f);
        paint_dynamics_graph(view, hp, 0, k_in, 0.3f, 0.7f);
        paint_dynamics_graph(view, hp, 1, k_out, 0.0f, 0.95f);
        paint_history_line(view, hp);
        if (sidechain && taps->ring_count() >= 4) paint_dynamics_graph(view, hp, 3, k_key_colour, 0.0f, 0.95f);
    }
    paint_operating_point(gp, l.graph, t.makeup, taps, sidechain);

    const float yT = history_threshold_y(plot, t.threshold);
    const HandleResponse h = drag_param_handle(
        ctx.panel, ui, command, "thr_h", {Y.left, yT - 6.0f, Y.right, yT + 6.0f}, "threshold_db",
        [ph = plot.height()](double s, wx::Vec2 d, bool shift) {
            // The full plot height is worth 66 dB, and y grows downwards, so dragging up raises
            // the threshold. In a 330 px plot, 33 px up adds 6.6 dB, or 1.65 dB with shift held.
            return s - double(d.y) * 66.0 / double(ph) * (shift ? 0.25 : 1.0);
        },
        wx::CursorIcon::resize_ns);
    // Uses the threshold read at the start of the frame, so a drag shows in the line from the next
    // frame on.
    const Point line[2] = {{Y.left, yT}, {Y.right, yT}};
    paint_dashed_line(hp, line, h.active() ? wx::Stroke{1.5f, accent} : wx::Stroke{1.0f, with_opacity(accent, 178)},
                      4.0f, 3.0f);
    hp.text({Y.left + 8.0f, yT - 7.0f}, Align2::left_center(), signed_db_text(t.threshold), mono(9.0f), accent);

    std::vector<LegendEntry> legend{{"IN", k_in}, {"OUT", k_out}};
    if (sidechain) legend.push_back({"KEY", k_key_colour});
    legend.push_back({"GR", c::reduction});
    paint_legend(hp, Y, "LEVEL \u00b7 GAIN REDUCTION", "LEVEL", legend);

    draw_sidechain_controls(ctx.panel, ui, l.key_row, command.sidechain, true);
    // The frames go on after the curves and handles, so their edges are not painted over.
    paint_well_frame(p, l.graph);
    paint_well_frame(p, Y);
    paint_gr_column(p, l.column, taps != nullptr ? taps->readout(0) : 0.0f, 24.0f);
    draw_knob_row(ctx, ui, l.footer.left, l.footer.right, l.footer.top + 10.0f + f.knob / 2.0f, f.knob, 62.0f,
                  k_knobs, accent);
}

}  // namespace quelvor::panel
