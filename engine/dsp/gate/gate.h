#pragma once
// The stereo-linked noise gate / downward expander with hold, keyable from a
// sidechain.
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"

namespace quelvor {

struct GateState {
    // History rings: 0 input peak, 1 gated peak, 2 key level.
    // Value slots: 0 attenuation (dB), 1 key in use.
    MeterTaps taps;
    std::uint64_t hold_frames = 0;
    std::uint64_t hold_left = 0;
    float sample_rate = 48000.0f;
    float threshold = 0.005f;
    float range = 0.01f;
    float attack_coef = 0.0f;
    float release_coef = 0.0f;
    float gain = 1.0f;
};

GateState new_gate_state();                                          // [main-thread]
void gate_prepare(GateState& s, float sample_rate) noexcept;         // [main-thread]
void gate_apply_params(GateState& s, const ParamMap& params) noexcept;
void gate_process(GateState& s, std::span<float> left, std::span<float> right,
                  const ProcessContext& ctx) noexcept;               // [audio-thread]
void gate_reset(GateState& s) noexcept;                              // [audio-thread]

BuiltinPtr new_gate();

}  // namespace quelvor
