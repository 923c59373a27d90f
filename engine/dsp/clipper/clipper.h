#pragma once
// The 4x oversampled clipper with a short look-ahead gain stage that keeps
// the output at or below the ceiling; 48 frames of latency.
#include <array>
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/common/stepped_smoother.h"

namespace quelvor {

struct ClipperState {
    // History rings: 0 driven input peak, 1 output peak, 2 clipping reduction (dB).
    // Value slots: 0 largest reduction, 1 driven input peak, 2 ceiling (linear).
    MeterTaps taps;
    float up_taps[4][33] = {};
    float up_history[2][128] = {};
    std::uint32_t up_pos = 0;
    float os_history[2][512] = {};
    std::uint32_t os_pos = 0;
    float dry_delay[2][64] = {};
    std::uint32_t dry_pos = 0;
    float need_ring[32] = {};
    float gain_ring[32] = {};
    float wet_delay[2][32] = {};
    std::uint32_t la_pos = 0;
    float down_taps[129] = {};
    float la_gain = 1.0f;
    float la_release = 0.0f;
    float dry_env = 0.0f;
    float wet_env = 0.0f;
    float env_decay = 0.0f;
    SteppedSmoother input_gain = stepped_smoother_at(1.0f);
    SteppedSmoother output_gain = stepped_smoother_at(1.0f);
    SteppedSmoother ceiling = stepped_smoother_at(0.8912509f);
    SteppedSmoother shape = stepped_smoother_at(0.3f);
    SteppedSmoother delta = stepped_smoother_at(0.0f);
    bool primed = false;
};

inline constexpr std::uint32_t k_clipper_latency = 48;

// The 129-tap prototype low-pass, normalised to unit sum. [thread-safe]
std::array<float, 129> clipper_prototype();

ClipperState new_clipper_state();                                      // [main-thread]
void clipper_prepare(ClipperState& s, float sample_rate) noexcept;     // [main-thread]
void clipper_apply_params(ClipperState& s, const ParamMap& params) noexcept;
void clipper_process(ClipperState& s, std::span<float> left, std::span<float> right) noexcept;  // [audio-thread]
void clipper_reset(ClipperState& s) noexcept;                          // [audio-thread]
inline std::uint32_t clipper_latency(const ClipperState& /*s*/) noexcept { return k_clipper_latency; }

BuiltinPtr new_clipper();

}  // namespace quelvor
