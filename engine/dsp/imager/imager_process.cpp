/*
 * Splits each stereo sample into mid and side, scales the side, writes the recombined pair back in
 * place and updates the meters. Running averages persist in the state across blocks, while peaks
 * cover one block only.
 */
#include <cmath>

#include "dsp/common/dynamics_util.h"
#include "dsp/imager/imager.h"

namespace quelvor {

void imager_process(ImagerState& s, std::span<float> left, std::span<float> right) noexcept {
    // Only left sets the length, so right must hold at least as many samples.
    const std::size_t frames = left.size();
    MeterTaps& taps = s.taps;
    // One-pole smoothing with a 150 ms time constant: at 48 kHz, 1 - exp(-1/7200) is about
    // 0.00014.
    const float k = 1.0f - std::exp(-1.0f / (0.15f * s.sample_rate));
    float peak_l = 0.0f, peak_r = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        float side = (left[i] - right[i]) * 0.5f;
        float mid = (left[i] + right[i]) * 0.5f;
        if (s.mono_low) side = process_flushed(s.side_filter[1], process_flushed(s.side_filter[0], side));
        side *= s.width;
        float ol = (mid + side) * s.output_gain;
        float orr = (mid - side) * s.output_gain;
        left[i] = ol;
        right[i] = orr;
        taps.push(0, ol);
        taps.push(1, orr);
        s.avg_lr += (ol * orr - s.avg_lr) * k;
        s.avg_ll += (ol * ol - s.avg_ll) * k;
        s.avg_rr += (orr * orr - s.avg_rr) * k;
        s.avg_mid2 += (mid * mid - s.avg_mid2) * k;
        s.avg_side2 += (side * side - s.avg_side2) * k;
        if (std::fabs(ol) > peak_l) peak_l = std::fabs(ol);
        if (std::fabs(orr) > peak_r) peak_r = std::fabs(orr);
    }
    for (float* avg : {&s.avg_lr, &s.avg_ll, &s.avg_rr, &s.avg_mid2, &s.avg_side2}) *avg = flush_denormal(*avg);
    float norm = std::sqrt(s.avg_ll * s.avg_rr);
    float correlation = 0.0f;
    // With a silent channel there is no meaningful correlation; it reads 0 and the division by
    // zero is avoided.
    if (norm > 1e-12f) {
        correlation = s.avg_lr / norm;
        correlation = correlation < -1.0f ? -1.0f : (correlation > 1.0f ? 1.0f : correlation);
    }
    float width_db = -120.0f;
    // The side floor of 1e-12 keeps log10 finite for mono input.
    if (s.avg_mid2 > 1e-12f) width_db = 10.0f * std::log10((s.avg_side2 > 1e-12f ? s.avg_side2 : 1e-12f) / s.avg_mid2);
    taps.set_readout(0, correlation);
    taps.set_readout(1, width_db);
    taps.set_readout(2, peak_l);
    taps.set_readout(3, peak_r);
}

}  // namespace quelvor
