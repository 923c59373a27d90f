#pragma once
// The split-band de-esser: turns down only the band above the split
// frequency when sibilance crosses the threshold.
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "services/filters/biquad.h"

namespace quelvor {

struct DeEsserState {
    // History rings: 0 reduction (dB), 1 detector. Raw rings: 2 input mono,
    // 3 output mono. Value slots: 0 reduction, 1 detector (dB).
    MeterTaps taps;
    // Linkwitz-Riley split per channel: two low-passes, then two high-passes.
    BiquadSection low[2][2];
    BiquadSection high[2][2];
    float sample_rate = 48000.0f;
    float threshold_db = -30.0f;
    float amount_db = 8.0f;
    float detector = 0.0f;
    float reduction_db = 0.0f;
};

DeEsserState new_deesser_state();                                        // [main-thread]
void deesser_prepare(DeEsserState& s, float sample_rate) noexcept;       // [main-thread]
void deesser_apply_params(DeEsserState& s, const ParamMap& params) noexcept;
void deesser_process(DeEsserState& s, std::span<float> left, std::span<float> right) noexcept;  // [audio-thread]
void deesser_reset(DeEsserState& s) noexcept;                            // [audio-thread]

BuiltinPtr new_deesser();

}  // namespace quelvor
