/*
 * Measures the mono mean square over a slow and a fast window, moves a gain in dB toward the
 * target, and applies it with the smoothed output gain to both channels. The fast level decides
 * the gate; the ride follows the slow one while the two agree within 6 dB. The high-pass serves
 * the measurement only, so the audio is not filtered.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/smoothed_param.h"
#include "dsp/rider/rider.h"

namespace quelvor {

void rider_process(RiderState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        float m = (left[i] + right[i]) * 0.5f;
        if (s.voice_only) m = s.highpass.process(m + 1e-18f);
        // Under silence the mean squares decay towards 0; below 1e-20 they end there.
        s.ms_slow = flush_denormal(s.ms_slow + (m * m - s.ms_slow) * s.slow_coef);
        s.ms_fast = flush_denormal(s.ms_fast + (m * m - s.ms_fast) * s.fast_coef);
        // The floor puts silence at -140 dB instead of minus infinity.
        const float slow_db = 10.0f * std::log10(std::max(s.ms_slow, 1e-14f));
        const float fast_db = 10.0f * std::log10(std::max(s.ms_fast, 1e-14f));
        s.gated = fast_db < s.gate_db;
        if (s.gated) {
            // Boosts fall back toward 0 dB; cuts are held.
            if (s.gain_db > 0.0f) s.gain_db -= s.gain_db * s.release_coef;
        } else if (std::fabs(fast_db - slow_db) < 6.0f) {
            // Target -18 and level -30 ask for +12 dB, which a range of 6 cuts to +6; the gain
            // then glides there.
            s.gain_db += (std::clamp(s.target_db - slow_db, -s.range_db, s.range_db) - s.gain_db) * s.ride_coef;
        }
        if (std::fabs(s.gain_db) < 1e-6f) s.gain_db = 0.0f;
        s.gain_now += (s.out_gain - s.gain_now) * 0.002f;
        const float g = std::pow(10.0f, s.gain_db / 20.0f) * s.gain_now;
        left[i] *= g;
        right[i] *= g;
        const float rms = std::sqrt(std::max(s.ms_slow, 1e-14f));
        s.taps.feed(0, rms);
        s.taps.feed(1, rms * g);
        s.taps.feed(2, s.gain_db);
    }
    s.taps.set_readout(0, s.gain_db);
    s.taps.set_readout(1, s.gated ? 1.0f : 0.0f);
    s.taps.set_readout(2, 20.0f * std::log10(std::max(std::sqrt(std::max(s.ms_slow, 1e-14f)), 1e-9f)));
}

}  // namespace quelvor
