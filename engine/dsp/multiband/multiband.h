#pragma once
// The three-band compressor on fourth-order Linkwitz-Riley crossovers, each
// band keyable from the same band of a sidechain.
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "services/filters/biquad.h"

namespace quelvor {

// Low-pass 1, low-pass 2, high-pass 1, high-pass 2.
struct Crossover {
    BiquadSection section[4];

    // [audio-thread] splits x into its low and high parts
    void split(float x, float& low, float& high) noexcept {
        low = section[1].process(section[0].process(x));
        high = section[3].process(section[2].process(x));
    }
    void clear() noexcept {
        for (BiquadSection& b : section) b.clear();
    }
};

// Designs the four sections for `frequency`; the states stay.
void crossover_design(Crossover& c, float sample_rate, float frequency) noexcept;

struct MultibandBand {
    float threshold_db = -20.0f;
    float ratio = 2.0f;
    float gain = 1.0f;
    float envelope = 0.0f;  // dB of reduction
};

struct MultibandState {
    // History rings: 0-2 band reductions, 3-5 band detector levels. Raw rings:
    // 6 input mono, 7 output mono. Value slots: 0-2 reductions, 3-5 the
    // block's detector peaks (dB).
    MeterTaps taps;
    Crossover split_low[2];   // left, right
    Crossover split_high[2];
    Crossover allpass_low[2];
    Crossover key_low[2];
    Crossover key_high[2];
    float sample_rate = 48000.0f;
    MultibandBand band[3];  // low, mid, high
    float attack_coef = 0.0f;
    float release_coef = 0.0f;
};

MultibandState new_multiband_state();                                      // [main-thread]
void multiband_prepare(MultibandState& s, float sample_rate) noexcept;     // [main-thread]
void multiband_apply_params(MultibandState& s, const ParamMap& params) noexcept;
void multiband_process(MultibandState& s, std::span<float> left, std::span<float> right,
                       const ProcessContext& ctx) noexcept;                // [audio-thread]
void multiband_reset(MultibandState& s) noexcept;                          // [audio-thread]

BuiltinPtr new_multiband();

}  // namespace quelvor
