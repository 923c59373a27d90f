#pragma once
// The program-dependent opto leveller: one main control, a memory that
// lengthens the release under sustained work, and a tube output stage.
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/common/dc_blocker.h"
#include "dsp/common/stepped_smoother.h"

namespace quelvor {

struct OptoState {
    // History rings: 0 input peak, 1 output peak, 2 reduction.
    // Value slots: 0 reduction, 1 memory, 2 slow release (s), 3 half the slow envelope.
    MeterTaps taps;
    DcBlocker dc[2];
    float sample_rate = 48000.0f;
    SteppedSmoother threshold_db = stepped_smoother_at(-14.8f);
    SteppedSmoother makeup = stepped_smoother_at(1.0f);
    SteppedSmoother mix = stepped_smoother_at(1.0f);
    SteppedSmoother warmth = stepped_smoother_at(0.3f);
    SteppedSmoother limit = stepped_smoother_at(0.0f);
    float detector = 0.0f;
    float fast_env = 0.0f;
    float slow_env = 0.0f;
    float memory = 0.0f;
    float reduction = 0.0f;
    float det_attack = 0.0f;
    float det_release = 0.0f;
    float fast_attack = 0.0f;
    float fast_release = 0.0f;
    float slow_attack = 0.0f;
    float memory_rise = 0.0f;
    float memory_fall = 0.0f;
    bool primed = false;
};

OptoState new_opto_state();                                          // [main-thread]
void opto_prepare(OptoState& s, float sample_rate) noexcept;         // [main-thread]
void opto_apply_params(OptoState& s, const ParamMap& params) noexcept;
void opto_process(OptoState& s, std::span<float> left, std::span<float> right) noexcept;  // [audio-thread]
void opto_reset(OptoState& s) noexcept;                              // [audio-thread]

BuiltinPtr new_opto();

}  // namespace quelvor
