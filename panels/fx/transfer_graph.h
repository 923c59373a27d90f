#pragma once
// The compressor's TRANSFER graph: its static input-to-output curve from the
// present parameter values, the live operating point, and the threshold, knee
// and ratio handles on the curve. Both axes span -60..+6 dB.
// [main-thread] The draw functions run inside the editor pass; the rest is pure.
#include <vector>

#include "builtin/meter_taps.h"
#include "commands/command_context.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct TransferParams {
    float threshold = -18.0f, ratio = 3.0f, knee = 6.0f, makeup = 0.0f;
};

// Output level in dB for an input level in dB (soft knee, 32-bit arithmetic).
float transfer_curve_point(float in, const TransferParams& t) noexcept;

// The graph's axes: level v in dB to x and y.
struct TransferAxes {
    Rect g;
    float x(float v) const noexcept { return g.left + g.width() * (v + 60.0f) / 66.0f; }
    float y(float v) const noexcept { return g.bottom - g.height() * (v + 60.0f) / 66.0f; }
};

// 161 curve points, each within 20 px of the graph's top and bottom edges.
std::vector<Point> transfer_curve_points(const TransferAxes& a, const TransferParams& t);
// The 25 points of the knee highlight, empty while the knee is 0.2 dB or less.
std::vector<Point> knee_highlight_points(const TransferAxes& a, const TransferParams& t);
// Where the knee and ratio handles sit.
Point knee_handle_point(const TransferAxes& a, const TransferParams& t) noexcept;
Point ratio_handle_point(const TransferAxes& a, const TransferParams& t) noexcept;
// The handles' mappings from pointer travel (pixels) to a new value.
double threshold_drag_value(double start, float travel_x, float graph_width, bool shift) noexcept;
double knee_drag_value(double start, float travel_x, float graph_width) noexcept;
double ratio_drag_value(double start, float threshold, float travel_y, float graph_height) noexcept;
// "3.0:1"
std::string ratio_text(float ratio);

void draw_transfer_graph(PanelContext& ctx, const wx::Ui& ui, const wx::Painter& gp, const Rect& g,
                         const TransferParams& t, wx::Color accent, const CommandContext& command);
// The live dot; nothing without taps. Drawn after the history traces.
void paint_operating_point(const wx::Painter& gp, const Rect& g, float makeup, const DelayBank* taps,
                           bool sidechain);

}  // namespace quelvor::panel
