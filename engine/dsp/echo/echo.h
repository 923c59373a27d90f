#pragma once
// The styled stereo echo ("delay"): digital, tape, analog, a three-head space
// echo and ping-pong, with tempo sync, swing between repeat pairs, filters and
// saturation inside the loop, wow and flutter, ducking and width.
//
// The record is usable by value: the product's knob chain owns one and drives
// it with echo_prepare / echo_apply_params / echo_process / echo_reset.
// [main-thread] echo_prepare allocates the lines; everything else is
// [audio-thread] and allocates nothing. Panels read `taps.record` lock-free.
#include <cstdint>
#include <span>
#include <vector>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/common/ducking.h"
#include "dsp/common/smoothed_param.h"
#include "services/filters/biquad.h"

namespace quelvor {

struct EchoState {
    std::vector<float> line_a_left, line_b_left, line_a_right, line_b_right;
    MeterTaps taps = new_meter_taps(2, 0);
    SmoothedParam feedback{0.0f, 0.0f, 0.002f, false};
    SmoothedParam mix{0.0f, 0.0f, 0.002f, false};
    SmoothedParam feel{0.0f, 0.0f, 0.002f, false};
    SmoothedParam saturation{0.0f, 0.0f, 0.002f, false};
    SmoothedParam wobble{0.0f, 0.0f, 0.002f, false};
    SmoothedParam duck{0.0f, 0.0f, 0.002f, false};
    SmoothedParam width{0.0f, 0.0f, 0.002f, false};
    std::uint64_t write_pos = 0;
    std::uint64_t style = 0;  // 0 digital, 1 tape, 2 analog, 3 space echo, 4 ping-pong
    std::uint64_t heads = 6;
    // Per group: left loop A, left loop B, right loop A, right loop B.
    BiquadSection high_pass[4], low_pass[4], tone[4];
    Ducker ducking;
    float sample_rate = 48000.0f;
    // In double: a float delay beyond 65536 samples keeps 1/128 of a sample,
    // and a glide in float stops short of its target.
    double delay = 0.0;  // samples; 0 = not yet set
    float glide = 0.0005f;
    double old_delay = 0.0;
    float fade = 1.0f;  // 1 = no crossfade running
    float fade_step = 0.001f;
    float time_ms = 350.0f;
    float sync = 0.0f;
    float tone_hz = 0.0f;
    // The tone's poles lie so near 0 that its states could fall from 1e-20
    // into denormals between two of the loop's 16-frame flushes: they are
    // then flushed every frame.
    bool tone_each_frame = false;
    float wow_phase = 0.0f, flutter_phase = 0.0f;
    bool ping_pong = false;

    std::size_t line_len() const noexcept { return line_a_left.size(); }
};

// Whether a section's slower pole lies within 0.1 of 0, so that its states
// can fall by more than 1e-16 in 16 frames of exact zeros.
inline bool echo_decays_within_16_frames(const BiquadCoefficients& c) noexcept {
    const float d = c.a1 * c.a1 - 4.0f * c.a2;
    const float slower = d < 0.0f ? std::sqrt(c.a2) : 0.5f * (std::fabs(c.a1) + std::sqrt(d));
    return slower < 0.1f;
}

// [main-thread]
void echo_prepare(EchoState& s, float sample_rate);
// [main-thread, audio-thread] absent keys take the echo's defaults
void echo_apply_params(EchoState& s, const ParamMap& map) noexcept;
// [audio-thread] in place; reads only the tempo of the context
void echo_process(EchoState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
// [audio-thread] silences lines, filters and ducking; parameters stay
void echo_reset(EchoState& s) noexcept;

// The delay the echo aims for at this tempo, in samples, before glide or
// crossfade (the time, synced or free, limited so the longest tap fits).
double echo_target_delay(const EchoState& s, double tempo) noexcept;

// The "delay" built-in.
BuiltinPtr new_delay();

}  // namespace quelvor
