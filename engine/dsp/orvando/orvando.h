#pragma once
// The performance effect ("orvando"), played from a controller's bend, mod
// wheel and pressure or from its three big parameters: a tape transport
// (brake, spin backwards, spin back up and rejoin live), a tempo-locked
// stutter of the last moment, and a riser whose release past half fires a
// drop. At rest the output is the input read back from the tape ring at the
// newest sample: exact and without latency.
// [main-thread] new_orvando_state, orvando_prepare; the rest [audio-thread].
#include <cstdint>
#include <span>
#include <vector>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/common/smoothed_param.h"
#include "dsp/common/stereo_ring.h"
#include "services/filters/biquad.h"

namespace quelvor {

struct PerformanceState {
    StereoRing tape_ring, stutter_ring, wash_ring;
    MeterTaps taps = new_meter_taps(2, 0);
    SmoothedParam speed_smooth{0.0f, 0.0f, 0.002f, false};
    SmoothedParam build_smooth{0.0f, 0.0f, 0.002f, false};
    std::uint64_t tape_count = 0;  // position of the next sample written
    double tape_pos = 0.0;
    double tape_rate = 1.0;  // 1 normal, 0 stopped, negative backwards
    double old_pos = 0.0;
    double platter = 0.0;
    std::uint64_t stutter_count = 0, division = 0, stutter_start = 0;
    double stutter_pos = 0.0, slice_len = 64.0;
    BiquadSection build_hp[4];  // left 1, left 2, right 1, right 2
    BiquadSection noise_bp[2];
    std::uint64_t wash_count = 0;
    float wash_smooth[2] = {};
    BiquadSection wash_hp[2];
    float sample_rate = 48000.0f;
    float speed = 0.0f, stutter = 0.0f, build = 0.0f, drop = 0.7f, noise = 0.5f, wash = 0.6f, spinup_ms = 350.0f, mix = 1.0f;
    float bend = 0.0f, mod_wheel = 0.0f, pressure = 0.0f, midi_activity = 0.0f;
    std::uint32_t xfade_left = 0, xfade_len = 0;
    float stutter_gate = 0.0f;
    std::uint32_t filter_countdown = 0;
    std::uint32_t noise_state = 2654435769u;
    float drop_time = 1e9f, drop_phase = 0.0f, drop_env = 0.0f;
    float drop_flash = 0.0f;
    bool midi = true, engaged = false, stuttering = false, armed = false, dropping = false;
};

// A record prepared for 48 kHz and at rest.
PerformanceState new_orvando_state();
void orvando_prepare(PerformanceState& s, float sample_rate);
void orvando_apply_params(PerformanceState& s, const ParamMap& map) noexcept;
// Index order of the parameter table; false for an unknown index.
bool orvando_set_param(PerformanceState& s, std::uint64_t index, double value) noexcept;
void orvando_process(PerformanceState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
void orvando_reset(PerformanceState& s) noexcept;

// The "orvando" built-in.
BuiltinPtr new_orvando();

}  // namespace quelvor
