#pragma once
// The three-band upward and downward compressor (crossovers at 120 Hz and
// 2500 Hz) of the "ott" built-in and of the comp unit's multiband mode.
#include <span>

#include "services/filters/biquad.h"

namespace quelvor {

struct MultibandSquash {
    BiquadSection filters[2][8];  // per channel: LP120 x2, HP120 x2, LP2500 x2, HP2500 x2
    float sample_rate = 48000.0f;
    float level_db[3] = {-90.0f, -90.0f, -90.0f};  // low, mid, high
    float amount = 0.0f;
};

// [main-thread] stores the rate and designs the crossovers
void squash_prepare(MultibandSquash& s, float sample_rate) noexcept;
// [audio-thread] zeroes the filter states; levels back to -90 dB
void squash_reset(MultibandSquash& s) noexcept;
// The gain change in dB of the static curve for a band level in dB.
float squash_gain_db(float level_db) noexcept;
// [audio-thread] in place; right holds at least as many frames as left
void squash_process(MultibandSquash& s, float amount, float attack_ms, float release_ms, float makeup, float mix,
                    std::span<float> left, std::span<float> right) noexcept;

}  // namespace quelvor
