// The phaser against the loop it replaced, which computed the sweep (sine,
// exponential and tangent) with the library functions at every frame and ran
// both sides one after the other; kept here as the reference. The sweep is
// now exact (to the last place) every few frames and a parabola between, so
// the output may differ slightly: below 5e-5 on full-scale noise even in the
// sharpest setting (twelve stages, feedback 0.9, full-depth 4 Hz sweep), the
// difference more than 100 dB under the signal (measured: at most 2.5e-5, 109 dB, with
// the sweep clamped at 20 Hz). The loop this one replaced, which interpolated
// linearly across the clamp, was 80 dB down there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/phaser/phaser.h"

#include "support/fx_harness.h"

namespace quelvor {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

void reference_phaser_process(PhaserState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    const LfoBlock b = lfo_block_start(s.lfo, ctx, s.sample_rate, s.rate_hz, s.sync, frames);
    const float step = 1.0f / (0.01f * s.sample_rate);
    const float top = 0.45f * s.sample_rate;
    const std::uint32_t now = s.stages;
    const std::uint32_t before = s.previous_stages;
    float last_freq = 0.0f;

    for (std::size_t j = 0; j < frames; ++j) {
        s.crossfade = std::max(s.crossfade - step, 0.0f);
        const float k = s.depth.step();
        const float fb = s.feedback.step();
        const float c = s.center_hz.step();
        const float spread = s.spread.step();
        const float m = s.mix.step();
        const float base = static_cast<float>(b.start_phase + static_cast<double>(j) * b.increment);

        auto side = [&](AllpassStage* chain, float& feedback, float p, float in, float& freq) {
            // +-2.5 octaves at depth 1; a cycle starts at the lowest point.
            freq = std::clamp(c * std::exp2(2.5f * k * std::sin(2.0f * pi * p - 0.5f * pi)), 20.0f, top);
            const float t = std::tan(pi * freq / s.sample_rate);
            const float a = (t - 1.0f) / (t + 1.0f);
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
        float right_freq = 0.0f;
        const float out_l = side(s.stages_left, s.feedback_left, frac(base), in_l, last_freq);
        const float out_r = side(s.stages_right, s.feedback_right, frac(base + spread), in_r, right_freq);
        left[j] = out_l;
        right[j] = out_r;
        s.taps.feed(0, std::max(std::fabs(in_l), std::fabs(in_r)));
        s.taps.feed(1, std::max(std::fabs(out_l), std::fabs(out_r)));
    }
    s.taps.set_readout(0, static_cast<float>(s.lfo.phase));
    s.taps.set_readout(1, b.rate);
    s.taps.set_readout(2, last_freq);
}


TEST(PhaserRegression, MatchesTheExactSweep) {
    const ParamMap settings[] = {
        {},
        {{"stages", 12.0}, {"rate_hz", 4.0}, {"depth", 1.0}, {"feedback", 0.9}, {"spread", 180.0}},
        {{"stages", 2.0}, {"rate_hz", 0.05}, {"center_hz", 5000.0}, {"mix", 0.5}},
        // The sweep clamped at the top and at 20 Hz, at faster rates.
        {{"stages", 4.0}, {"rate_hz", 7.0}, {"depth", 1.0}, {"center_hz", 4000.0}, {"feedback", -0.9}},
        {{"stages", 12.0}, {"rate_hz", 10.0}, {"depth", 1.0}, {"center_hz", 100.0}, {"feedback", 0.9}},
        // Synced to a sixteenth of a beat: a sweep of tens of hertz.
        {{"stages", 6.0}, {"sync", 0.0625}, {"depth", 1.0}, {"feedback", 0.6}},
    };
    for (const ParamMap& p : settings) {
        PhaserState ours, ref;
        for (PhaserState* s : {&ours, &ref}) {
            phaser_prepare(*s, 48000.0f);
            phaser_apply_params(*s, p);
        }
        std::uint32_t seed = 5;
        ProcessContext ctx;
        static constexpr std::size_t sizes[] = {256, 7, 480, 1, 64};
        const auto c = testing::compare_blocks(
            240000, sizes,
            [&](std::size_t at, std::vector<float>& l, std::vector<float>& r) {
                ctx.position = at;
                for (std::size_t i = 0; i < l.size(); ++i) {
                    l[i] = testing::lcg_noise(seed);
                    r[i] = 0.5f * l[i];
                }
            },
            [&](std::size_t block) {
                if (block != 300) return;  // a stage change mid-run crossfades in both
                ParamMap q = p;
                q["stages"] = 8.0;
                phaser_apply_params(ours, q);
                phaser_apply_params(ref, q);
            },
            [&](std::span<float> l, std::span<float> r) { phaser_process(ours, l, r, ctx); },
            [&](std::span<float> l, std::span<float> r) { reference_phaser_process(ref, l, r, ctx); });
        EXPECT_LT(c.worst, 5e-5f) << p.size();
        EXPECT_GT(c.below_db, 100.0) << p.size();
        EXPECT_NEAR(ours.taps.record->readout(2), ref.taps.record->readout(2), 1e-3f);
    }
}

}  // namespace
}  // namespace quelvor
