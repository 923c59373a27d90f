#pragma once
// The panels of the vocal effects: the vocal rider, the voice shifter and the
// resonance suppressor, and the pure pieces of them that tests check without
// a screen. Each is an EffectPanelFn of the dispatcher and reads the
// parameters, the frame's command context and the built-in's taps
// (`ctx.memory.taps`, absent until the engine has published them).
// [main-thread] UI thread only, inside the frame; taps are read without locks.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "fx/dispatch.h"
#include "param/geometry.h"
#include "wx/wx.h"

namespace quelvor::panel {

// ---- vocal rider ----
// The level lane's dB scale: -66 dB on its bottom edge, 0 dB on its top.
float rider_level_y(float bottom, float lane_height, float db) noexcept;
// The ride lane: +-max(range, 3) x 1.15 dB spans 0.46 of its height each way.
float rider_ride_y(float centre, float lane_height, float range_db, float gain_db) noexcept;
// "0.0 dB" below 0.05 in magnitude, else "+2.4 dB".
std::string rider_ride_text(float ride_db);

// One level line in the rider's level lane (TARGET or GATE), a control of its own.
struct LevelLine {
    std::string_view key;
    std::string_view label;
    wx::Color colour;
    bool dashed = false;
};
struct LevelLane {
    float left = 0.0f, right = 0.0f, bottom = 0.0f, height = 0.0f;
    Rect clip;
};
void draw_level_line(PanelContext& ctx, const wx::Ui& ui, const wx::Painter& p, const LevelLane& lane,
                     const CommandContext& command, const LevelLine& line);

void draw_rider_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

// ---- voice shifter ----
std::string format_pitch_shift(double value, const CommandContext& command);
std::string format_formant_shift(double value);
// The display envelope of a sung vowel in dB at a frequency.
double voice_envelope_db(double hz) noexcept;
// count + 1 points of the envelope moved up by `ratio` over a log axis low..high, on -24..22 dB.
std::vector<Point> envelope_curve_points(int count, const Rect& plot, double low, double high, double ratio);
struct PitchView {
    float centre = 0.0f, span = 0.0f;
};
// The pitch view after one frame: snaps on its first pitch, then glides.
PitchView next_pitch_view(PitchView view, std::span<const float> sung, std::span<const float> out, double dt,
                          double pitch_param) noexcept;
// Runs of drawable samples: (first, last) index pairs of at least two samples.
std::vector<std::pair<std::size_t, std::size_t>> pitch_trace_runs(std::span<const float> v, float bottom, float top);
// "LOOK-AHEAD 16 MS", or "NO LATENCY" without a window.
std::string voice_latency_text(const CommandContext& command, double sample_rate);
// "KEY C major" while following the project, else "KEY A Minor".
std::string voice_key_text(const CommandContext& command, std::string_view project_key, std::string_view project_scale);
void draw_voice_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

// ---- resonance suppressor ----
std::string format_depth_db(double value);
// "LATENCY 21 MS · COMPENSATED": one analysis frame of 1024 samples, 2048 above 60 kHz.
std::string resonance_latency_text(double sample_rate);
// The shown cut profile after one frame: rises at 40 x dt of the gap, falls 30 dB per second.
void smooth_cut_profile(std::span<float> shown, std::span<const float> target, double dt) noexcept;
void draw_resonance_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
