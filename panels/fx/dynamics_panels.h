#pragma once
// The panels of the dynamics, synth and stereo built-ins, one file each, and
// the pure pieces of them that tests check without a screen. Each panel is an
// EffectPanelFn of the dispatcher: it reads the parameters, the cached
// command context and the built-in's taps (`ctx.memory.taps`) every frame.
// [main-thread] UI thread only, inside the frame.
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "fx/dispatch.h"
#include "param/geometry.h"

namespace quelvor::panel {

// ---- compressor ----
struct CompressorLayout {
    Rect footer, key_row, graph, column, history;
    float content_bottom = 0.0f;
};
CompressorLayout compressor_layout(const Rect& panel);
// The history view's threshold line y on the -60..+6 dB plot.
float history_threshold_y(const Rect& plot, float threshold_db) noexcept;
void draw_compressor_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel

namespace quelvor::panel {

// ---- gate ----
struct GateLayout {
    Rect footer, key_row, graph, column, plot;
};
GateLayout gate_layout(const Rect& panel);
float gate_threshold_y(const Rect& plot, float threshold_db) noexcept;
// The gate counts as open under 1 dB of reduction.
bool gate_is_open(float reduction_db) noexcept;
// The open lamp's fill: the accent pulled toward the well colour.
wx::Color gate_lamp_colour(wx::Color accent) noexcept;
std::string gate_threshold_caption(float threshold_db);
void draw_gate_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel

namespace quelvor::panel {

// ---- chorus ----
struct ChorusAxis {
    float margin = 1.0f, span = 0.0f, step = 1.0f, lo = 0.0f, hi = 1.0f;
};
ChorusAxis chorus_axis(float delay_ms, float depth_ms) noexcept;
// "1.25 s per cycle   ±26 cents" and "   feedback on" above 0.01.
std::string chorus_note(float rate_hz, float depth_ms, float feedback);
std::string chorus_grid_label(float v, float step);
void draw_chorus_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
