#include <algorithm>
#include <cmath>

#include "dsp/amp/amp.h"
#include "dsp/common/lane_math.h"

namespace quelvor {

namespace {

constexpr float k_second_stage_gain[3] = {0.0f, 2.5f, 6.0f};

float amp_sample(AmpState& s, AmpChannel& c, float x, float& entry_peak) noexcept {
    float h = c.push.process(c.input_hp.process(x));
    float e = s.drive * h;
    entry_peak = std::max(entry_peak, std::fabs(e));
    // Biases make the curves asymmetric; subtracting their own value keeps silence silent.
    // The curves are our own tanh so the output is the same on every platform.
    float y = tanh_fixed(e + 0.15f) - 0.14888504f;
    y = c.stage_lp.process(c.couple_hp.process(y));
    if (s.model >= 1) {
        y = tanh_fixed(k_second_stage_gain[s.model] * y - 0.1f) + 0.099667996f;
        y = c.stage2_hp.process(y);
        if (s.model == 2) y = tanh_fixed(2.5f * y);
    }
    y = c.presence_peak.process(c.treble_shelf.process(c.mid_peak.process(c.bass_shelf.process(y))));
    if (s.cab_on)
        for (BiquadSection& b : c.cab) y = b.process(y);
    return y * s.level;
}

}  // namespace

void amp_process(AmpState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    float in_peak = 0.0f, entry_peak = 0.0f, out_peak = 0.0f;
    std::span<float> chans[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < n; ++i) {
            float x = chans[c][i];
            in_peak = std::max(in_peak, std::fabs(x));
            float y = amp_sample(s, s.channels[c], x, entry_peak);
            out_peak = std::max(out_peak, std::fabs(y));
            chans[c][i] = y;
        }
    }
    for (std::size_t i = 0; i < n; ++i) s.taps.push(0, (left[i] + right[i]) * 0.5f);
    s.taps.set_readout(0, in_peak);
    s.taps.set_readout(1, entry_peak);
    s.taps.set_readout(2, out_peak);
}

}  // namespace quelvor
