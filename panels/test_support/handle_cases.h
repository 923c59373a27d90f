/*
 * Builds a table of drags, one row per graph handle: the panel to draw, the parameter the handle
 * moves, a closure that finds the handle and the distance to drag it. The caller passes the
 * closure a reader of parameter values, so the point is worked out from the values at that moment.
 * Panel geometry is fixed when the table is built, so the points hold only for a panel drawn at
 * 900 x 562 from the origin.
 */
#pragma once
// Where each kind of graph handle of the dynamics panels sits at the
// defaults, for tests that press them headless and on a real display.
#include <functional>
#include <string_view>
#include <vector>

#include "fx/dynamics_frame.h"
#include "fx/dynamics_panels.h"
#include "fx/transfer_graph.h"

namespace quelvor::panel::testing {

using ValueOf = std::function<double(std::string_view key)>;

// Where each kind of graph handle sits on its panel at the defaults (900 x 562).
struct HandleCase {
    const char* id;
    EffectPanelFn fn;
    // The parameter that the drag should change; threshold_db of the compressor has two rows, as
    // two handles move it.
    const char* key;
    std::function<wx::Vec2(const ValueOf&)> where;
    wx::Vec2 travel;  // a drag that moves the value
};

// The closures capture their rectangles and layouts by value, because they are called after this
// function has returned.
inline std::vector<HandleCase> handle_cases() {
    const Rect panel{0, 0, 900, 562};
    auto transfer = [](const ValueOf& v) {
        return TransferParams{static_cast<float>(v("threshold_db")), static_cast<float>(v("ratio")),
                              static_cast<float>(v("knee_db")), static_cast<float>(v("makeup_db"))};
    };
    const Rect g = compressor_layout(panel).graph;
    const Rect hist = compressor_layout(panel).history;
    const GateLayout gate = gate_layout(panel);
    const LimiterLayout lim = limiter_layout(panel);
    const PanelForm f = panel_form(panel);
    // The de-esser's plot is worked out here from the form's padding and footer, with 42 units
    // kept free on the right and 8 above the footer. It has to agree with the plot the panel
    // draws, or the press lands beside the handle.
    const Rect de_plot{f.pad, f.pad, 900.0f - f.pad - 42.0f, 562.0f - f.pad - f.footer() - 8.0f};
    const Rect mb = multiband_layout(panel).graph;
    return {
        {"compressor", draw_compressor_panel, "threshold_db",
         [=](const ValueOf& v) { return wx::Vec2{TransferAxes{g}.x(transfer(v).threshold), g.top + 40.0f}; }, {30, 0}},
        {"compressor", draw_compressor_panel, "knee_db",
         [=](const ValueOf& v) {
             // The knee handle's place follows the whole transfer curve, so threshold, ratio, knee
             // and makeup are all read.
             const Point k = knee_handle_point(TransferAxes{g}, transfer(v));
             return wx::Vec2{k.x, k.y};
         },
         {-30, 0}},
        {"compressor", draw_compressor_panel, "ratio",
         [=](const ValueOf& v) {
             const Point q = ratio_handle_point(TransferAxes{g}, transfer(v));
             return wx::Vec2{q.x, q.y};
         },
         {0, 30}},
        {"compressor", draw_compressor_panel, "threshold_db",
         [=](const ValueOf& v) {
             // The history plot starts 21 units below the top of its area; the threshold line is
             // measured within that smaller rectangle.
             const Rect plot{hist.left, hist.top + 21.0f, hist.right, hist.bottom};
             return wx::Vec2{hist.centre_x(), history_threshold_y(plot, transfer(v).threshold)};
         },
         {0, -30}},
        {"gate", draw_gate_panel, "threshold_db",
         [=](const ValueOf& v) {
             return wx::Vec2{gate.graph.centre_x(), gate_threshold_y(gate.plot, float(v("threshold_db")))};
         },
         {0, -30}},
        {"limiter", draw_limiter_panel, "ceiling_db",
         [=](const ValueOf& v) { return wx::Vec2{200.0f, ceiling_y(lim.plot, float(v("ceiling_db")))}; }, {0, 30}},
        {"deesser", draw_deesser_panel, "freq",
         [=](const ValueOf& v) { return wx::Vec2{deesser_x(de_plot, v("freq")), de_plot.centre_y()}; }, {30, 0}},
        {"multiband", draw_multiband_panel, "low_freq",
         [=](const ValueOf& v) { return wx::Vec2{multiband_x(mb, v("low_freq")), mb.top + 30.0f}; }, {-30, 0}},
    };
}

}  // namespace quelvor::panel::testing
