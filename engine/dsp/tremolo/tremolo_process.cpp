/*
 * Computes the LFO shapes and applies them to the audio. Each block fixes its start phase and
 * increment once, then every frame steps the smoothers, moves both side gains towards the shape's
 * value and scales the input. Meter readouts are written after the loop, even for an empty block.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/tremolo/tremolo.h"

namespace quelvor {

// The sine is moved back a quarter turn so that it starts in the dip like the triangle. Unknown
// shape numbers also give the sine.
float tremolo_shape(std::uint32_t shape, float p) noexcept {
    switch (shape) {
        case 1: return 1.0f - 4.0f * std::fabs(p - 0.5f);
        case 2: return p < 0.5f ? 1.0f : -1.0f;
        case 3: return 1.0f - 2.0f * p;
        default: return std::sin(2.0f * std::numbers::pi_v<float> * p - 0.5f * std::numbers::pi_v<float>);
    }
}

void tremolo_process(TremoloState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    const LfoBlock b = lfo_block_start(s.lfo, ctx, s.sample_rate, s.rate_hz, s.sync, frames);
    for (std::size_t j = 0; j < frames; ++j) {
        const float offset = s.phase_offset.step();
        // Multiplying from the block start in double keeps rounding errors from adding up over the
        // frames.
        const float base = static_cast<float>(b.start_phase + static_cast<double>(j) * b.increment);
        const float e_left = tremolo_shape(s.shape, frac(base));
        const float e_right = tremolo_shape(s.shape, frac(base + offset));
        const float depth = s.depth.step();
        const float mix = s.mix.step();
        // A gain gliding down to silence (depth 1) must not end as a denormal.
        s.gain_left = flush_denormal(s.gain_left + (1.0f - depth * (0.5f - 0.5f * e_left) - s.gain_left) * s.smooth_coefficient);
        // The shape maps to a gain between 1 - depth and 1: at depth 0.6 the dip aims at 0.4 and
        // the top at 1.
        s.gain_right = flush_denormal(s.gain_right + (1.0f - depth * (0.5f - 0.5f * e_right) - s.gain_right) * s.smooth_coefficient);
        // Both inputs are kept because the spans are overwritten before the input meter reads
        // them.
        const float in_l = left[j], in_r = right[j];
        left[j] = in_l * ((1.0f - mix) + mix * s.gain_left);
        right[j] = in_r * ((1.0f - mix) + mix * s.gain_right);
        s.taps.feed(0, std::max(std::fabs(in_l), std::fabs(in_r)));
        s.taps.feed(1, std::max(std::fabs(left[j]), std::fabs(right[j])));
    }
    for (SmoothedParam* p : {&s.depth, &s.phase_offset, &s.mix}) p->settle();
    s.taps.set_readout(0, static_cast<float>(s.lfo.phase));
    s.taps.set_readout(1, b.rate);
    s.taps.set_readout(2, s.gain_left);
    s.taps.set_readout(3, s.gain_right);
}

}  // namespace quelvor
