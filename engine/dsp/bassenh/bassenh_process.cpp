/*
 * Splits both channels at a gliding crossover, adds harmonics made from the mono low band, and
 * writes the mix back in place. Coefficients are refreshed at most once per 32 frames, while the
 * gains and the envelope move every sample. The envelope normalises the low band for the harmonic
 * shaper, which then scales its result back to the band's level. Filter memory and envelope carry
 * over between blocks.
 */
#include <algorithm>
#include <cmath>

#include "dsp/bassenh/bassenh.h"

namespace quelvor {

namespace {

// The crossover's Butterworth halves (Q = 1/sqrt 2) at x Hz.
void design_pair(float x, float r, BiquadCoefficients& low, BiquadCoefficients& high) noexcept {
    // Kept below half the sample rate, where the design formulas stop holding; at 48 kHz the cap
    // is 23520 Hz.
    const float f = std::min(std::max(x, 10.0f), 0.49f * r);
    const float w = 2.0f * 3.14159265358979323846f * f / r;
    const float alpha = std::sin(w) / 1.4142135f, c = std::cos(w), a0 = 1.0f + alpha;
    low = {(1.0f - c) / 2.0f / a0, (1.0f - c) / a0, (1.0f - c) / 2.0f / a0, -2.0f * c / a0, (1.0f - alpha) / a0};
    high = {(1.0f + c) / 2.0f / a0, -(1.0f + c) / a0, (1.0f + c) / 2.0f / a0, -2.0f * c / a0, (1.0f - alpha) / a0};
}

// Two equal Butterworth sections in series make a Linkwitz-Riley slope, whose low and high outputs
// sum to a flat magnitude.
float run2(BiquadSection (&pair)[2], float x) noexcept { return pair[1].process(pair[0].process(x)); }

}  // namespace

void bassenh_design(BassEnhancerState& s, float x) noexcept {
    BiquadCoefficients low, high, top, unused;
    design_pair(x, s.sample_rate, low, high);
    design_pair(6.0f * x, s.sample_rate, top, unused);
    for (int i = 0; i < 2; ++i) {
        s.left_low[i].set(low);
        s.right_low[i].set(low);
        s.left_high[i].set(high);
        s.right_high[i].set(high);
        s.harm_hp[i].set(high);
        s.harm_lp[i].set(top);
    }
    s.release = std::exp(-1.0f / (0.06f * s.sample_rate));
}

float bassenh_harmonics(float e, float envelope) noexcept {
    // Negated so that a NaN envelope also leaves here.
    if (!(envelope > 1e-5f)) return 1e-20f;
    const float u = std::clamp(e / std::max(envelope, 1e-6f), -1.0f, 1.0f);
    const float u2 = u * u;
    // With u = cos t these are cos 2t, cos 3t and cos 4t; at u = 1 each is 1, giving 1.7 times the
    // envelope.
    const float t2 = 2.0f * u2 - 1.0f;
    const float t3 = 4.0f * u2 * u - 3.0f * u;
    const float t4 = 8.0f * u2 * u2 - 8.0f * u2 + 1.0f;
    return (0.9f * t2 + 0.55f * t3 + 0.25f * t4) * envelope + 1e-20f;
}

void bassenh_process(BassEnhancerState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    if (!s.output_gain.started) return;  // passes audio unchanged until given parameters
    // Glides to 0 end there instead of sitting as denormals.
    for (SmoothedParam* p : {&s.crossover, &s.harmonics, &s.bass_gain, &s.output_gain}) p->settle();
    float hm_peak = 0.0f, out_peak = 0.0f;
    for (std::size_t start = 0; start < n; start += 32) {
        const float x = s.crossover.step();
        // The 0.01 Hz tolerance spares the redesign once the glide has settled.
        if (std::isnan(s.designed) || std::fabs(s.designed - x) > 0.01f) {
            s.designed = x;
            bassenh_design(s, x);
        }
        const std::size_t end = std::min(n, start + 32);
        for (std::size_t i = start; i < end; ++i) {
            const float amount = s.harmonics.step();
            const float bass = s.bass_gain.step();
            const float out = s.output_gain.step();
            const float xl = left[i] + 1e-20f, xr = right[i] + 1e-20f;
            const float low_l = run2(s.left_low, xl), high_l = run2(s.left_high, xl);
            const float low_r = run2(s.right_low, xr), high_r = run2(s.right_high, xr);
            const float e = (low_l + low_r) * 0.5f;
            const float ae = std::fabs(e);
            // Attack is instant, so the envelope never falls below |e| and the shaper's ratio
            // stays within -1 to 1.
            s.envelope = ae > s.envelope ? ae : ae + (s.envelope - ae) * s.release;
            // The high-pass removes the constant offset that the even terms bring.
            const float h = run2(s.harm_lp, run2(s.harm_hp, bassenh_harmonics(e, s.envelope)));
            const float hm = amount * 1.3f * h;
            // The dry mono has to be tapped before both channels are overwritten.
            s.taps.push(0, (left[i] + right[i]) * 0.5f);
            left[i] = (low_l * bass + high_l + hm) * out;
            right[i] = (low_r * bass + high_r + hm) * out;
            s.taps.push(1, (left[i] + right[i]) * 0.5f);
            s.taps.push(2, hm);
            hm_peak = std::max(hm_peak, std::fabs(hm));
            out_peak = std::max({out_peak, std::fabs(left[i]), std::fabs(right[i])});
        }
    }
    s.taps.set_readout(0, s.envelope);
    s.taps.set_readout(1, hm_peak);
    s.taps.set_readout(2, out_peak);
}

}  // namespace quelvor
