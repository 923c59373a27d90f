/*
 * Splits each stereo frame into three bands, follows one level per band in dB and scales the bands
 * by a static curve before summing them again. squash_prepare has to run first, since it stores
 * the rate and gives the sections their coefficients; squash_reset clears the running state
 * between uses. Filter states and band levels live in the MultibandSquash and carry over from call
 * to call, so a stream can be cut into blocks of varying length.
 */
#include "dsp/vasp/fx/squash.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/smoothed_param.h"
#include "dsp/vasp/fx/fx_common.h"

namespace quelvor {

void squash_prepare(MultibandSquash& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    // The negated test also stops on a NaN rate, which would otherwise reach the filter design.
    if (!(0.49f * sample_rate >= 10.0f)) std::abort();
    const float fl = std::min(0.49f * sample_rate, 120.0f);
    const float fh = std::min(0.49f * sample_rate, 2500.0f);
    const BiquadCoefficients c[4] = {butter_section(false, sample_rate, fl), butter_section(true, sample_rate, fl),
                                     butter_section(false, sample_rate, fh), butter_section(true, sample_rate, fh)};
    // k / 2 gives each design to two neighbouring sections, the pairs that squash_process runs in
    // series.
    for (auto& ch : s.filters)
        for (int k = 0; k < 8; ++k) ch[k].set(c[k / 2]);
}

void squash_reset(MultibandSquash& s) noexcept {
    for (auto& ch : s.filters)
        for (auto& b : ch) b.clear();
    for (float& l : s.level_db) l = -90.0f;
}

float squash_gain_db(float level) noexcept {
    // Lift for quiet bands: -50 dB gets 16 * 0.6 = 9.6 dB. Below -60 dB the lift fades and is gone
    // at -80, so near silence is not raised.
    const float up = clamp_f((level + 80.0f) / 20.0f, 0.0f, 1.0f) * std::min(std::max(-34.0f - level, 0.0f) * 0.6f, 18.0f);
    const float down = 0.75f * std::max(level + 16.0f, 0.0f);
    return up - down;
}

void squash_process(MultibandSquash& s, float amount, float attack_ms, float release_ms, float makeup, float mix,
                    std::span<float> left, std::span<float> right) noexcept {
    const float sr = s.sample_rate;
    static constexpr float scale[3] = {3.0f, 1.0f, 0.4f};
    float ka[3], kr[3];
    for (int b = 0; b < 3; ++b) {
        // The low band moves three times slower than the mid, the high band 2.5 times faster. The
        // 0.01 ms floor keeps the divisor above zero.
        ka[b] = std::exp(-1.0f / (std::max(attack_ms * scale[b], 0.01f) * 0.001f * sr));
        kr[b] = std::exp(-1.0f / (std::max(release_ms * scale[b], 0.01f) * 0.001f * sr));
    }
    const std::size_t n = left.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float x[2] = {left[i], right[i]};
        float band[2][3];
        for (int ch = 0; ch < 2; ++ch) {
            BiquadSection* f = s.filters[ch];
            band[ch][0] = f[1].process(f[0].process(x[ch]));
            const float rest = f[3].process(f[2].process(x[ch]));
            band[ch][1] = f[5].process(f[4].process(rest));
            band[ch][2] = f[7].process(f[6].process(rest));
            // Silence decays the crossovers: flushed as they are written.
            for (int k = 0; k < 8; ++k) flush_denormal(f[k]);
        }
        float gain[3];
        for (int b = 0; b < 3; ++b) {
            // Both channels share the louder peak, so they get one gain and the stereo image
            // holds. The floor of 1e-9 (-180 dB) keeps the logarithm finite.
            const float peak = std::fmax(std::fmax(std::fabs(band[0][b]), std::fabs(band[1][b])), 1e-9f);
            const float t = 20.0f * std::log10(peak);
            float& lv = s.level_db[b];
            lv = t + (lv - t) * (lv < t ? ka[b] : kr[b]);
            gain[b] = std::pow(10.0f, amount * squash_gain_db(lv) / 20.0f);
        }
        for (int ch = 0; ch < 2; ++ch) {
            const float wet = (band[ch][0] * gain[0] + band[ch][1] * gain[1] + band[ch][2] * gain[2]) * makeup;
            const float out = x[ch] + (wet - x[ch]) * mix;
            if (ch == 0) left[i] = out; else right[i] = out;
        }
    }
}

}  // namespace quelvor
