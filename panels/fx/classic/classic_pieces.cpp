/*
 * Holds the pieces that the classic panels share: the level history graph, the choice of the
 * nearest step, and the frame that places the bottom strip. The functions keep no state between
 * calls; the graph reads its history from the tap bank passed in.
 */
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "fx/classic/classic_panels.h"
#include "fx/dynamics_frame.h"
#include "fx/sidechain_row.h"
#include "fx/taps.h"
#include "widgets/paint.h"

namespace quelvor::panel {

namespace {

constexpr wx::Color k_in = wx::Color::hex(0x6f7886);
constexpr wx::Color k_out = wx::Color::hex(0x4fb3c8);

}  // namespace

void paint_level_gr_graph(const wx::Painter& p, const Rect& rect, const DelayBank* taps, float floor_db, bool show_key) {
    p.rect_filled(to_wx(rect), wx::CornerRadii::same(4.0f), fx_colour::well);
    const wx::Painter gp = p.with_clip(to_wx(rect).shrink(1.0f));
    gp.line_segment({rect.left, rect.top + 20.5f}, {rect.right, rect.top + 20.5f}, {1.0f, fx_colour::rule});
    // The plot starts below the 21 px legend band; bus_threshold_y relies on the same offset.
    const Rect plot{rect.left, rect.top + 21.0f, rect.right, rect.bottom};
    // Without a bank, or with fewer than three rings, the well and the legend are still painted,
    // but no grid or curves.
    if (taps != nullptr && taps->ring_count() >= 3) {
        widgets::paint_db_grid(gp, to_wx(plot), floor_db, 6.0f, 12.0f);
        const TapGraph view{taps, plot, 240, floor_db, 6.0f};
        paint_dynamics_graph(view, gp, 0, k_in, 0.3f, 0.7f);
        paint_dynamics_graph(view, gp, 1, k_out, 0.0f, 0.95f);
        paint_history_line(view, gp);
        // The key level is the fourth ring, so a bank with just three is never read at index 3.
        if (show_key && taps->ring_count() > 3) paint_dynamics_graph(view, gp, 3, k_key_colour, 0.0f, 0.95f);
    }
    std::vector<LegendEntry> legend{{"IN", k_in}, {"OUT", k_out}};
    if (show_key) legend.push_back({"KEY", k_key_colour});
    legend.push_back({"GR", fx_colour::reduction});
    paint_legend(gp, rect, "LEVEL \u00b7 GAIN REDUCTION", "LEVEL", legend);
    paint_well_frame(p, rect);
}

std::size_t nearest_log_step(double value, std::span<const double> steps) noexcept {
    // The logarithm needs a positive value; zero and negative input count as 1e-6 and so pick the
    // lowest step.
    const double v = std::max(value, 1e-6);
    std::size_t best = 0;
    double d = INFINITY;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The log of the ratio measures distance: 16 is 0.288 from 12 and 0.223 from 20, so 20
        // wins.
        const double e = std::fabs(std::log(v / steps[i]));
        // The strict comparison keeps the earlier step on a tie, which is the lower one when the
        // steps ascend. An empty list returns 0.
        if (e < d) {
            d = e;
            best = i;
        }
    }
    return best;
}

ClassicFrame classic_frame(const Rect& panel) noexcept {
    ClassicFrame f;
    f.wide = panel.width() >= 780.0f;
    f.margin = f.wide ? 12.0f : 8.0f;
    f.knob = f.wide ? 44.0f : 30.0f;
    f.inner = panel.inset(f.margin);
    // The strip is 42 px plus the knob tall: 86 px in the wide layout, 72 px in the narrow one.
    f.strip_top = f.inner.bottom - (34.0f + f.knob) - 8.0f;
    return f;
}

}  // namespace quelvor::panel
