#pragma once
// The panels of the echo, reverb, phaser, flanger and tremolo built-ins, and
// the pure pieces of their graphs that tests check without a screen. Each
// panel is an EffectPanelFn of the dispatcher; its graph keeps its picture in
// the space graph cache until an input changes.
// [main-thread] UI thread only, inside the frame.
#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "fx/dispatch.h"
#include "fx/space/tempo_sync.h"
#include "param/geometry.h"

namespace quelvor::panel {

// ---- echo ----
struct EchoSpan {
    std::uint32_t bars = 1;
    double seconds = 2.0;
};
// Whole bars long enough for the repeats down to -60 dB (1..16 bars).
EchoSpan echo_span(double feedback, double echo_time, std::uint32_t style, double feel, double beat_seconds) noexcept;
struct EchoTap {
    double time = 0.0;
    float level_db = 0.0f;
    std::uint32_t repeat = 0;
    bool up = true, down = true;  // left channel up, right down
};
// The repeats of one hit within the span, in time order.
std::vector<EchoTap> echo_taps(const ParamValues& map, double tempo, double span);
float echo_bar_width(std::span<const EchoTap> taps, double echo_time, double span, float plot_width) noexcept;
// A repeat's colour: lighter than the accent while the loop filters keep its band, darker as they eat it.
wx::Color echo_tap_colour(wx::Color accent, std::uint32_t style, double high_cut, double low_cut, double echo_time,
                          std::uint32_t repeat) noexcept;
std::string echo_time_text(double sync, double echo_time, double beat_seconds);
std::string echo_note_text(double tempo, double echo_time, double feedback);
void draw_delay_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

// ---- reverb ----
// The first time span of the ladder that holds 1.15 decay + pre-delay, and its grid step.
double reverb_time_span(double decay, double predelay) noexcept;
double reverb_grid_step(double span) noexcept;
// The early reflections' build-up time in seconds for algorithm 0..5 and size.
double reverb_build_time(std::uint32_t algo, double size) noexcept;
// The pre-delay in seconds from the map at the tempo (synced lengths in beats).
double reverb_predelay(const ParamValues& map, double bpm) noexcept;
std::uint32_t reverb_algo_index(double algo) noexcept;
void draw_reverb_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

// ---- phaser, flanger, tremolo ----
// The axis position 0..1 of a value (logarithmic from minimum when log is set).
float lfo_axis_position(float v, float minimum, float maximum, bool log) noexcept;
// The grid values whose labels are drawn: each at least 13 px from the last drawn.
std::vector<std::size_t> lfo_label_indices(std::span<const float> ys);
std::string phaser_note_text(double sync, double rate, double stages);
std::string modulation_rate_text(double sync, double rate, bool cycle);
std::string tremolo_mode_item(double phase);
void draw_phaser_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);
void draw_flanger_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);
void draw_tremolo_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
