#pragma once
// The panels of the opto, FET and bus compressors and the clipper, their
// shared frame (side columns with the main knobs, a gain-reduction meter over
// the level history in the centre, a strip of choices and knobs along the
// bottom), and the pure pieces that tests check without a screen.
// [main-thread] UI thread only, inside the frame.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "builtin/meter_taps.h"
#include "commands/command_context.h"
#include "fx/dispatch.h"
#include "param/geometry.h"
#include "wx/wx.h"

namespace quelvor::panel {

// The "LEVEL · GAIN REDUCTION" history: input, output, reduction and (shown)
// key level of the newest 240 values, floor dB at the bottom, +6 dB at the top.
void paint_level_gr_graph(const wx::Painter& p, const Rect& rect, const DelayBank* taps, float floor_db, bool show_key);

// The step nearest to a value on a logarithmic scale (the lower one on a tie).
std::size_t nearest_log_step(double value, std::span<const double> steps) noexcept;

struct ClassicFrame {
    bool wide = false;
    float margin = 8.0f, knob = 30.0f;
    Rect inner;
    float strip_top = 0.0f;  // o
};
ClassicFrame classic_frame(const Rect& panel) noexcept;

// Opto and FET status texts.
std::string opto_hold_note(float reduction, float held_db, float lets_go_s);
std::string opto_release_text(float cell_memory);
std::string fet_colour_word(float colour);
wx::Color fet_colour_fill(float colour) noexcept;
void draw_opto_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);
void draw_fet_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

// The bus compressor's threshold line on the -48..+6 dB graph.
float bus_threshold_y(const Rect& graph, float threshold_db) noexcept;
std::string threshold_label(float threshold_db);
void draw_buscomp_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

// The clipper's output amplitude for a steady input amplitude (32-bit arithmetic).
float clipper_transfer(float x, float ceiling_db, float shape) noexcept;
// The 161 curve points over input 0..2 in the plot.
std::vector<Point> clipper_curve_points(const Rect& plot, float ceiling_db, float shape);
// The ceiling after a drag of dy pixels (y down) on a plot h tall, from start dB.
double clipper_ceiling_drag(double start, float dy, float plot_height, bool shift) noexcept;
// The shown drive level after one frame: up at once, down 12 % of the gap.
float drive_display_step(float shown, float drive) noexcept;
std::string clipper_latency_text(double sample_rate);
void draw_clipper_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
