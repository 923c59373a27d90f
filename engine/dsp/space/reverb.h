#pragma once
// The algorithmic stereo reverb ("reverb"): algorithm 0 is the classic
// comb/all-pass structure; 1-5 (plate, hall, room, chamber, space) share a
// pre-delay, eight early taps, four diffusers per channel and an eight-line
// feedback network with per-line decay, damping and modulation. A change of
// algorithm fades the wet signal out, clears the tails and fades back in.
//
// The record is usable by value: the product's knob chain and the kit bus
// own one each and drive it with space_set_sample_rate / space_apply_params /
// space_process / reset_space.
// [main-thread] new_reverb and space_set_sample_rate allocate; everything
// else is [audio-thread] and allocates nothing. Panels read `taps.record`.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/common/ducking.h"
#include "dsp/common/smoothed_param.h"
#include "services/filters/biquad.h"

namespace quelvor {

// One row per algorithm 1-5; times in milliseconds.
struct ReverbVoicing {
    float early_taps[8][2];  // (time, gain)
    float line_times[8];
    float diffuser_times[4];
    float diffuser_coefficient;
    float early_level;
    float modulation_depth_ms;
    float inline_time;
    float output_gain;
};

// The row of algorithm 1-5 (others give plate's row).
const ReverbVoicing& reverb_voicing(std::uint64_t algo) noexcept;

struct ReverbComb {
    std::vector<float> line;
    std::uint64_t index = 0;
    float store = 0.0f;
};

struct ReverbAllpass {
    std::vector<float> line;
    std::uint64_t index = 0;
};

struct ReverbState {
    std::array<ReverbComb, 8> combs_left, combs_right;
    std::array<ReverbAllpass, 4> allpasses_left, allpasses_right;
    // The 24 equal lines share network_pos.
    std::array<std::vector<float>, 8> network_lines, inline_lines;
    std::array<std::vector<float>, 4> diffusers_left, diffusers_right;
    std::vector<float> predelay_left, predelay_right;
    MeterTaps taps = new_meter_taps(2, 0);
    SmoothedParam predelay{0.0f, 0.0f, 0.002f, false};  // samples
    SmoothedParam size{0.0f, 0.0f, 0.002f, false};
    SmoothedParam mod_depth{0.0f, 0.0f, 0.002f, false};
    SmoothedParam early{0.0f, 0.0f, 0.002f, false};
    SmoothedParam width{0.0f, 0.0f, 0.002f, false};
    SmoothedParam mix{0.0f, 0.0f, 0.002f, false};
    SmoothedParam duck{0.0f, 0.0f, 0.002f, false};
    std::uint64_t algo = 1, pending_algo = 1;  // 0 classic, 1 plate, 2 hall, 3 room, 4 chamber, 5 space
    float damp_state[8] = {};
    float line_delay[8] = {}, line_gain[8] = {}, line_damp[8] = {};
    float line_delay_target[8] = {}, line_gain_target[8] = {}, line_damp_target[8] = {};
    std::uint64_t network_pos = 0, predelay_pos = 0;
    float lfo[8][2] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}};  // (cos, sin)
    BiquadSection high_pass[2], low_pass[2];  // left, right
    Ducker ducking;
    float sample_rate = 48000.0f;
    float algo_fade = 1.0f;  // 1 = steady
    float smooth_30ms = 0.002f;
    std::uint32_t lfo_count = 0;
    float predelay_samples = 1.0f;
    float decay_s = 1.8f, damping = 0.4f, mod_rate = 0.6f, predelay_ms = 20.0f, predelay_sync = 0.0f;
    bool reinit_network = false, started = false, low_pass_on = false;
};

// A fresh reverb: plate, lines empty until space_set_sample_rate.
ReverbState new_reverb();
// [main-thread] sizes every line for the rate; algorithm and parameters stay
void space_set_sample_rate(ReverbState& s, float sample_rate);
// [main-thread, audio-thread] absent keys take the reverb's own defaults
// (an absent algo is classic)
void space_apply_params(ReverbState& s, const ParamMap& map) noexcept;
// [audio-thread] in place; reads only the tempo of the context
void space_process(ReverbState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
// [audio-thread] silences everything; a pending algorithm takes over at once
void reset_space(ReverbState& s) noexcept;
// [audio-thread] zeroes the tails and filter states; positions and pre-delay stay
void space_clear(ReverbState& s) noexcept;

// The classic algorithm's 60 dB decay estimate in seconds.
float classic_decay_estimate(float size, float damping, float sample_rate) noexcept;

// The "reverb" built-in around a record from new_reverb.
BuiltinPtr box_reverb(ReverbState state);

}  // namespace quelvor
