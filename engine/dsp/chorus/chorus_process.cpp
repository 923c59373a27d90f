/*
 * Runs the stereo chorus in place, one frame at a time: read both lines at the modulated delay,
 * write input plus feedback, step position and phase, mix. The write needs the wet samples for its
 * feedback, so the read comes first. The LFO phase and the block's output peak go to the value
 * slots at the end, for an empty block too.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/chorus/chorus.h"
#include "dsp/common/delay_read.h"
#include "dsp/common/smoothed_param.h"

namespace quelvor {

void chorus_process(ChorusState& s, std::span<float> left, std::span<float> right, const ProcessContext& /*ctx*/) noexcept {
    if (s.line_left.empty()) return;
    const std::size_t frames = std::min(left.size(), right.size());
    const std::size_t len = s.line_left.size();
    // Holds the longest delay two samples under the line length, which leaves room for the
    // interpolation's second sample.
    const double limit = static_cast<double>(len) - 2.0;
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    const float samples_per_ms = 0.001f * s.sample_rate;
    float peak = 0.0f;
    for (std::size_t j = 0; j < frames; ++j) {
        auto delay = [&](float phase) {
            // Depth swings the delay around delay_ms: 12 and 3 ms sweep from 9 to 15 ms, 432 to
            // 720 samples at 48 kHz.
            double d = std::max(std::sin(two_pi * phase) * s.depth_ms + s.delay_ms, 0.5f) * samples_per_ms;
            return std::min(d, limit);
        };
        const std::size_t pos = s.write_pos;
        const float wet_l = read_delay_linear(s.line_left.data(), len, pos, delay(s.phase));
        const float wet_r = read_delay_linear(s.line_right.data(), len, pos, delay(s.phase + 0.25f));
        const float in_l = left[j], in_r = right[j];
        s.line_left[pos] = flush_denormal(wet_l * s.feedback + in_l);
        s.line_right[pos] = flush_denormal(wet_r * s.feedback + in_r);
        s.write_pos = pos + 1 == len ? 0 : pos + 1;
        s.phase = std::fmod(s.phase + s.rate_hz / s.sample_rate, 1.0f);
        left[j] = wet_l * s.mix + in_l * (1.0f - 0.5f * s.mix);
        right[j] = wet_r * s.mix + in_r * (1.0f - 0.5f * s.mix);
        peak = std::max(peak, std::max(std::fabs(left[j]), std::fabs(right[j])));
    }
    s.taps.set_readout(0, s.phase);
    s.taps.set_readout(1, peak);
}

}  // namespace quelvor
