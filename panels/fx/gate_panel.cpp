/*
 * Lays out and draws the panel of the gate effect: a well with the threshold line over recent
 * level curves, an open/closed lamp, a gain reduction column, a sidechain row and a footer of
 * knobs. draw_gate_panel gets its rectangles from gate_layout, reads the parameters and the
 * meter's reduction, and paints from back to front. The small gate_ functions turn those values
 * into a position, a state, a colour or a caption. When there are no meter taps, the reduction
 * counts as 0, so the lamp reads OPEN and the curves are left out.
 */
#include <algorithm>
#include <cmath>

#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/dynamics_panels.h"
#include "fx/param_handle.h"
#include "fx/sidechain_row.h"
#include "fx/taps.h"
#include "widgets/paint.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_accent = wx::Color::hex(0x58b98a);
constexpr wx::Color k_threshold = wx::Color::hex(0xe3a545);
constexpr wx::Color k_in = wx::Color::hex(0x6f7886);

constexpr KnobCell k_knobs[] = {{"threshold_db", "THRESHOLD"}, {"range_db", "RANGE"}, {"attack_ms", "ATTACK"},
                                {"hold_ms", "HOLD"},           {"release_ms", "RELEASE"}};

}  // namespace

// Works upwards from the bottom edge: the footer takes its height first, the 22 px key row sits 8
// px above it, and the graph gets what remains above another 8 px gap. The plot starts 21 px below
// the graph's top, which leaves that strip for the captions and the lamp.
GateLayout gate_layout(const Rect& panel) {
    const PanelForm f = panel_form(panel);
    const float L = panel.left + f.pad, R = panel.right - f.pad;
    GateLayout l;
    l.footer = {L, panel.bottom - f.pad - f.footer(), R, panel.bottom - f.pad};
    l.key_row = {L, l.footer.top - 30.0f, R, l.footer.top - 8.0f};
    l.graph = {L, panel.top + f.pad, R - 42.0f, l.footer.top - 38.0f};
    l.column = {R - 34.0f, l.graph.top, R, l.graph.bottom};
    l.plot = {l.graph.left, l.graph.top + 21.0f, l.graph.right, l.graph.bottom};
    return l;
}

// Maps -84..0 dB from the bottom to the top of the plot and pins values outside to the edges. For
// -21 dB the fraction is 63 / 84 = 0.75, so the line lies three quarters of the way up.
float gate_threshold_y(const Rect& plot, float thr) noexcept {
    return plot.bottom - std::clamp((thr + 84.0f) / 84.0f, 0.0f, 1.0f) * plot.height();
}

bool gate_is_open(float reduction_db) noexcept { return reduction_db < 1.0f; }

// Keeps 45% of each accent channel over a near-black base: red 213 becomes 13 + 0.45 * 200 = 103.
wx::Color gate_lamp_colour(wx::Color a) noexcept {
    auto mix = [](std::uint8_t c, float base) {
        return static_cast<std::uint8_t>(std::clamp(std::round(base + 0.45f * (float(c) - base)), 0.0f, 255.0f));
    };
    return wx::Color::rgb(mix(a.r, 13.0f), mix(a.g, 14.0f), mix(a.b, 16.0f));
}

std::string gate_threshold_caption(float thr) { return "THRESHOLD " + signed_db_text(thr); }

void draw_gate_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const PanelForm f = panel_form(rect);
    const GateLayout l = gate_layout(rect);
    const Rect& G = l.graph;
    const wx::Color accent = panel_accent(command.bypass, k_accent);
    const DelayBank* taps = ctx.memory.taps.get();
    const bool sidechain = command.sidechain.has_value();
    const float thr = static_cast<float>(param_value(ctx.panel.view, "threshold_db"));
    const float range = static_cast<float>(param_value(ctx.panel.view, "range_db"));
    float gr = taps != nullptr ? taps->readout(0) : 0.0f;
    // NaN needs its own test, since std::max(NaN, 0.0f) would return the NaN.
    gr = std::isnan(gr) ? 0.0f : std::max(gr, 0.0f);

    paint_footer_card(p, l.footer.left, l.footer.right, l.footer.bottom, f);
    p.rect_filled(to_wx(G), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter gp = well_painter(ui, G);
    gp.line_segment({G.left, G.top + 20.5f}, {G.right, G.top + 20.5f}, {1.0f, c::rule});
    const float y_thr = gate_threshold_y(l.plot, thr);
    gp.rect_filled(to_wx(Rect{G.left, y_thr, G.right, G.bottom}), {}, with_opacity(accent, 12));
    // Ring 0 holds the input and ring 1 the gated output; the key curve also needs a third ring
    // and an active sidechain.
    if (taps != nullptr && taps->ring_count() >= 2) {
        const TapGraph view{taps, l.plot, 240, -84.0f, 0.0f};
        widgets::paint_db_grid(gp, to_wx(l.plot), -84.0f, 0.0f, 12.0f);
        paint_dynamics_graph(view, gp, 0, k_in, 0.28f, 0.7f);
        paint_dynamics_graph(view, gp, 1, accent, 0.3f, 1.0f);
        if (sidechain && taps->ring_count() >= 3) paint_dynamics_graph(view, gp, 2, k_key_colour, 0.0f, 0.95f);
    }
    const float H = l.plot.height();
    // Pixels become dB through the plot height: at H = 168 one pixel is 0.5 dB, so dragging 10 px
    // down lowers the threshold by 5 dB, or by 1.25 dB with shift held. H is captured by value.
    const HandleResponse h = drag_param_handle(
        ctx.panel, ui, command, "thr", {G.left, y_thr - 6.0f, G.right, y_thr + 6.0f}, "threshold_db",
        [H](double s, wx::Vec2 d, bool shift) { return s + double(d.y) / (double(H) / -84.0) * (shift ? 0.25 : 1.0); },
        wx::CursorIcon::resize_ns);
    // Drawn after the drag call because the handle's state picks the stroke.
    gp.line_segment({l.plot.left, y_thr}, {l.plot.right, y_thr},
                    h.active() ? wx::Stroke{2.0f, wx::Color::white()} : wx::Stroke{1.5f, k_threshold});
    paint_caption(gp, G.left + 8.0f, y_thr - 8.0f, Align2::left_center(), gate_threshold_caption(thr), k_threshold);

    const Rect lamp{G.right - 56.0f, G.top + 3.0f, G.right - 6.0f, G.top + 18.0f};
    const bool open = gate_is_open(gr);
    gp.rect_filled(to_wx(lamp), wx::CornerRadii::same(3.0f), open ? gate_lamp_colour(accent) : wx::Color::hex(0x2a2e33));
    paint_caption(gp, lamp.centre_x(), lamp.centre_y(), Align2::center_center(), open ? "OPEN" : "CLOSED",
                  open ? wx::Color::white() : c::dim);
    paint_caption(gp, G.left + 8.0f, G.top + 10.0f, Align2::left_center(),
                  sidechain ? "INPUT \u00b7 GATED OUTPUT \u00b7 KEY" : "INPUT \u00b7 GATED OUTPUT", c::caption);

    draw_sidechain_controls(ctx.panel, ui, l.key_row, command.sidechain, false);
    paint_well_frame(p, G);
    // The column's scale spans at least 6 dB: a range of -40 gives 40, a range of -3 gives 6.
    paint_gr_column(p, l.column, gr, std::max(-range, 6.0f));
    draw_knob_row(ctx, ui, l.footer.left, l.footer.right, l.footer.top + 8.0f + f.knob / 2.0f + 2.0f, f.knob, 62.0f,
                  k_knobs, accent);
}

}  // namespace quelvor::panel
