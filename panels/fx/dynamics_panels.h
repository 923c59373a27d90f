#pragma once
// The panels of the dynamics, synth and stereo built-ins, one file each, and
// the pure pieces of them that tests check without a screen. Each panel is an
// EffectPanelFn of the dispatcher: it reads the parameters, the cached
// command context and the built-in's taps (`ctx.memory.taps`) every frame.
// [main-thread] UI thread only, inside the frame.
#include <algorithm>
#include <cstdint>
#include <span>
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

namespace quelvor::panel {

// ---- stereo imager ----
// The smoothed peak after one frame: up at once, down 5 % of the gap.
float scope_peak_step(float smoothed, float peak) noexcept;
// A sample pair on the 45-degree-rotated scope (mono stands upright).
Point scope_point(float cx, float cy, float scale, float l, float r) noexcept;
// The dot alpha of pair i of n (oldest faintest).
std::uint8_t scope_dot_alpha(std::size_t i, std::size_t n) noexcept;
// Fraction of the bass-mono track at m Hz (20 Hz .. 20 kHz, log).
float mono_track_fraction(float hz) noexcept;
std::string imager_width_text(float side_db, float width);
void draw_imager_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel

namespace quelvor::panel {

// ---- basic synth ----
// The static wave preview: n + 1 points over two cycles across the area.
std::vector<Point> synth_wave_points(std::uint32_t shape, float x0, float span, float mid, float h);
// The start of the live trace: after the first rising zero crossing in 0..1023, else 0.
std::size_t trace_start(std::span<const float> samples) noexcept;
struct EnvelopeTimes {
    float a = 5, d = 200, s = 0.7f, r = 250;
    float plateau() const noexcept { return 0.25f * std::max(a + d + r, 200.0f); }
};
std::vector<Point> envelope_points(const EnvelopeTimes& e, const Rect& graph);
// Filter handle: the cutoff's x along 30 Hz..20 kHz and its mapping.
float cutoff_handle_x(float left, float w, double cutoff) noexcept;
double cutoff_drag_value(double start, float dx, float w) noexcept;
double resonance_drag_value(double start, float dy) noexcept;
std::string synth_voice_note(float voices);
void draw_synth_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel

namespace quelvor::panel {

// ---- transient shaper ----
struct HitPoint {
    float in = 0.0f, out = 0.0f;  // 0..1 of the plot height
};
// The model hit before and after shaping at t in 0..1 of the 0-300 ms view.
HitPoint one_hit_point(float t, float attack_db, float sustain_db) noexcept;
// The ONE HIT card's width within the content width.
float one_hit_width(float content_width) noexcept;
std::string transient_gain_text(float gain_db);
void draw_transient_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel

namespace quelvor::panel {

// ---- drum kit ----
struct DrumsLayout {
    float below = 150.0f;  // height kept under the pad card
    Rect card, selector, grid;
    float row1 = 24.0f, row2 = 20.0f;  // knob sizes
};
DrumsLayout drums_layout(const Rect& panel);
// The next glow of a pad: a hit at once, then 0.86 per frame.
float pad_glow_step(float glow, float level) noexcept;
std::string drum_note_label(int note);
// Channel mix round(base + t (accent - base)), opaque.
wx::Color mix_toward(wx::Color base, wx::Color accent, float t) noexcept;
void draw_drums_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel

namespace quelvor::panel {

// ---- limiter ----
struct LimiterLayout {
    float reading_width = 104.0f;
    Rect footer, graph, column, readings, plot;
};
LimiterLayout limiter_layout(const Rect& panel);
float ceiling_y(const Rect& plot, float ceiling_db) noexcept;
// "-1.3 dBTP", or the dash form below -90 or while the live view is off.
std::string limiter_reading_text(float value, std::string_view unit, bool live);
// The reading's font size for a row height and column width.
float limiter_reading_size(std::string_view text, float row_height, float column_width);
// "5 ms · 240 smp"
std::string lookahead_text(double sample_rate);
void draw_limiter_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

// ---- de-esser ----
float deesser_x(const Rect& plot, double hz) noexcept;
double deesser_drag_value(const Rect& plot, double start, float dx) noexcept;
void draw_deesser_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel

namespace quelvor::panel {

// ---- multiband compressor ----
struct MultibandLayout {
    bool wide = false;
    float knob = 30.0f, row = 71.0f;
    Rect strips, graph;
};
MultibandLayout multiband_layout(const Rect& panel);
float multiband_x(const Rect& graph, double hz) noexcept;
float multiband_y(const Rect& graph, float db) noexcept;
// The engine's high split: max(high, 1.5 low), high when that is not a number.
double effective_high_crossover(double low, double high) noexcept;
double crossover_drag_value(const Rect& graph, double start, float dx) noexcept;
std::string band_reduction_text(float gr);
void draw_multiband_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
