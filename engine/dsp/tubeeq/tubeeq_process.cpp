/*
 * Runs the equaliser: audio is cut into chunks of at most 32 frames, and tubeeq_design_step moves
 * the filter settings before each chunk. Every sample then passes the four sections, the tube term
 * and the high-pass, and is scaled by the output level. Both channels share coefficients but keep
 * their own filter memories.
 */
#include <algorithm>
#include <cmath>

#include "dsp/tubeeq/tubeeq.h"

namespace quelvor {

void tubeeq_design_step(TubeEqState& s, bool forced) noexcept {
    float v[8];
    bool moved = false;
    for (int i = 0; i < 8; ++i) {
        v[i] = s.values[i].step();
        // Compares with the values last designed from, not with the previous step, so a slow glide
        // adds up until it passes the threshold.
        if (!(std::fabs(v[i] - s.designed[i]) < 1e-5f)) moved = true;  // NaN counts as moved
    }
    if (!forced && !moved) return;
    for (int i = 0; i < 8; ++i) s.designed[i] = v[i];
    const float r = s.sample_rate;
    const float fl = std::exp2(v[k_tube_low_freq]);
    const float fh = std::exp2(v[k_tube_high_freq]);
    const float fc = std::exp2(v[k_tube_high_cut_freq]);
    // The shelves sit above the chosen step: 60 Hz puts the boost at 96 Hz and the cut at 240 Hz,
    // so boost and cut used together do not cancel.
    const BiquadCoefficients low_boost = design_biquad(BiquadKind::LowShelf, r, 1.6f * fl, 1.1f, v[k_tube_low_boost]);
    const BiquadCoefficients low_cut =
        design_biquad(BiquadKind::LowShelf, r, 4.0f * fl, 0.9f, -0.6f * v[k_tube_low_cut]);
    // Width 0 gives a Q of 2.4 and width 1 about 0.41, changing by equal ratios between them.
    const BiquadCoefficients high_boost =
        design_biquad(BiquadKind::Peak, r, fh, 2.4f * std::pow(0.17f, v[k_tube_high_width]), v[k_tube_high_boost]);
    const BiquadCoefficients high_cut = design_biquad(BiquadKind::HighShelf, r, fc, 0.55f, -v[k_tube_high_cut]);
    for (TubeEqChannel* c : {&s.left, &s.right}) {
        c->low_boost.set(low_boost);
        c->low_cut.set(low_cut);
        c->high_boost.set(high_boost);
        c->high_cut.set(high_cut);
    }
}

namespace {

float channel_sample(TubeEqChannel& c, float x, float drive, float& h_peak) noexcept {
    // The tiny offset keeps the recursive filters from decaying into denormals during silence.
    float y = x + 1e-20f;
    y = c.high_cut.process(c.high_boost.process(c.low_cut.process(c.low_boost.process(y))));
    // Only the tube term sees the clamped value; y itself passes unlimited. At full drive the term
    // ends at 0.32625 for +1.5 and 0.66375 for -1.5. The square makes it one-sided, and the
    // high-pass that follows removes the constant part.
    float k = std::clamp(y, -1.5f, 1.5f);
    float h = drive * (0.22f * k * k - 0.05f * k * k * k);
    h_peak = std::max(h_peak, std::fabs(h));
    return c.dc_hp.process(y + h);
}

}  // namespace

void tubeeq_process(TubeEqState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    // An early return here also leaves the meters unwritten.
    if (!s.values[k_tube_output].started) return;  // passes audio unchanged until given parameters
    // Glides to 0 end there instead of sitting as denormals.
    for (SmoothedParam& p : s.values) p.settle();
    float h_peak = 0.0f, out_peak = 0.0f;
    for (std::size_t start = 0; start < n; start += 32) {
        tubeeq_design_step(s, false);
        const std::size_t end = std::min(n, start + 32);
        for (std::size_t i = start; i < end; ++i) {
            const float drive = s.values[k_tube_drive].step();
            const float out = s.values[k_tube_output].step();
            // Pushed before the spans are overwritten, so ring 0 carries the mono input and ring 1
            // the mono output.
            s.taps.push(0, (left[i] + right[i]) * 0.5f);
            left[i] = channel_sample(s.left, left[i], drive, h_peak) * out;
            right[i] = channel_sample(s.right, right[i], drive, h_peak) * out;
            s.taps.push(1, (left[i] + right[i]) * 0.5f);
            out_peak = std::max({out_peak, std::fabs(left[i]), std::fabs(right[i])});
        }
    }
    s.taps.set_readout(0, h_peak);
    s.taps.set_readout(1, out_peak);
}

}  // namespace quelvor
