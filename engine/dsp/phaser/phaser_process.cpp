#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/phaser/phaser.h"

namespace quelvor {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Frames per piece: the sweep (sine, exponential, tangent) is exact at a
// piece's first and last frames and the all-pass coefficient is interpolated
// linearly between them; even a full-depth 4 Hz sweep bends too little over
// four frames for the difference to reach 1e-4 of full scale.
constexpr std::size_t k_sweep_step = 4;

struct Sweep {
    float freq, a;
};

// +-2.5 octaves at depth 1; a cycle starts at the lowest point.
Sweep sweep_at(float p, float depth, float centre, float top, float rate) noexcept {
    const float freq = std::clamp(centre * std::exp2(2.5f * depth * std::sin(2.0f * pi * p - 0.5f * pi)), 20.0f, top);
    const float t = std::tan(pi * freq / rate);
    return {freq, (t - 1.0f) / (t + 1.0f)};
}

}  // namespace

void phaser_process(PhaserState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    const LfoBlock b = lfo_block_start(s.lfo, ctx, s.sample_rate, s.rate_hz, s.sync, frames);
    const float step = 1.0f / (0.01f * s.sample_rate);
    const float top = 0.45f * s.sample_rate;
    const std::uint32_t now = s.stages;
    const std::uint32_t before = s.previous_stages;
    float last_freq = 0.0f;
    auto phase_at = [&](std::size_t j) { return static_cast<float>(b.start_phase + static_cast<double>(j) * b.increment); };

    for (std::size_t j0 = 0; j0 < frames; j0 += k_sweep_step) {
        const std::size_t len = std::min(k_sweep_step, frames - j0);
        // The sweep at the piece's first and last frames, with the smoothed
        // depth, centre and spread those frames will see.
        SmoothedParam depth = s.depth, centre = s.center_hz, spread = s.spread;
        float d0 = depth.step(), c0 = centre.step(), s0 = spread.step();
        float d1 = d0, c1 = c0, s1 = s0;
        for (std::size_t j = 1; j < len; ++j) {
            d1 = depth.step();
            c1 = centre.step();
            s1 = spread.step();
        }
        const float base0 = phase_at(j0), base1 = phase_at(j0 + len - 1);
        const Sweep l0 = sweep_at(frac(base0), d0, c0, top, s.sample_rate);
        const Sweep l1 = sweep_at(frac(base1), d1, c1, top, s.sample_rate);
        const Sweep r0 = sweep_at(frac(base0 + s0), d0, c0, top, s.sample_rate);
        const Sweep r1 = sweep_at(frac(base1 + s1), d1, c1, top, s.sample_rate);
        last_freq = l1.freq;
        const float inv = len > 1 ? 1.0f / static_cast<float>(len - 1) : 0.0f;

        for (std::size_t i = 0; i < len; ++i) {
            const std::size_t j = j0 + i;
            s.crossfade = std::max(s.crossfade - step, 0.0f);
            s.depth.step();
            const float fb = s.feedback.step();
            s.center_hz.step();
            s.spread.step();
            const float m = s.mix.step();
            const float w = static_cast<float>(i) * inv;

            auto side = [&](AllpassStage* chain, float& feedback, float a, float in) {
                float x = in + feedback * fb;
                float new_out = 0.0f, old_out = 0.0f;
                for (std::uint32_t q = 1; q <= 12; ++q) {
                    AllpassStage& st = chain[q - 1];
                    float y = a * x + st.x1 - a * st.y1;
                    st.x1 = flush_denormal(x);
                    st.y1 = flush_denormal(y);
                    x = y;
                    if (q == now) new_out = y;
                    if (q == before) old_out = y;
                }
                float out = new_out * (1.0f - s.crossfade) + old_out * s.crossfade;
                feedback = flush_denormal(out);
                return out * m + in * (1.0f - m);
            };
            const float in_l = left[j], in_r = right[j];
            const float out_l = side(s.stages_left, s.feedback_left, l0.a + (l1.a - l0.a) * w, in_l);
            const float out_r = side(s.stages_right, s.feedback_right, r0.a + (r1.a - r0.a) * w, in_r);
            left[j] = out_l;
            right[j] = out_r;
            s.taps.feed(0, std::max(std::fabs(in_l), std::fabs(in_r)));
            s.taps.feed(1, std::max(std::fabs(out_l), std::fabs(out_r)));
        }
    }
    s.taps.set_readout(0, static_cast<float>(s.lfo.phase));
    s.taps.set_readout(1, b.rate);
    s.taps.set_readout(2, last_freq);
}

}  // namespace quelvor
