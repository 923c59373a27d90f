// The flanger against the loop it replaced, kept here as the reference: both
// sides one after the other, read positions in double precision. The new
// loop forms the same positions from whole samples and an exact float
// fraction, so its output matches bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/common/delay_read.h"
#include "dsp/flanger/flanger.h"

#include "support/fx_harness.h"

namespace quelvor {
namespace {

// Expects a phase already wrapped into one cycle, which is why the callers apply frac first.
float reference_triangle(float p) { return 1.0f - 4.0f * std::fabs(p - 0.5f); }

// Steps the smoothers in the state itself on each frame and computes one side completely before
// the other. The arithmetic keeps the same order of operations as flanger_process, because a
// bitwise match depends on how each step rounds.
void reference_flanger_process(FlangerState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    if (s.line_left.empty()) return;
    const std::size_t frames = std::min(left.size(), right.size());
    const std::size_t len = s.line_left.size();
    const LfoBlock b = lfo_block_start(s.lfo, ctx, s.sample_rate, s.rate_hz, s.sync, frames);
    const float ms = s.sample_rate * 0.001f;
    const float offset = 10.0f * ms;
    const double upper = std::max(static_cast<double>(len) - 3.0, 0.5);
    float last_delay = 0.0f, last_u = 0.0f;

    for (std::size_t j = 0; j < frames; ++j) {
        const float u = s.through_zero.step();
        const float D = s.delay_ms.step();
        const float k = s.depth.step();
        const float fb = s.feedback.step();
        const float spread = s.spread.step();
        const float m = s.mix.step();
        const float base = static_cast<float>(b.start_phase + static_cast<double>(j) * b.increment);
        const std::size_t pos = s.write_pos;

        // Handles one channel for one frame: reads the wet and dry samples, writes the line, then
        // stores the wet sample as the next frame's feedback. Line and feedback come in by
        // reference, so the state is updated directly.
        auto side = [&](std::vector<float>& line, float& feedback, float t, float in, float& delay_used) {
            float normal = std::max(D * (1.0f - k * (0.5f * t + 0.5f)), 0.02f) * ms;
            float through = D * k * t * ms + offset;
            double d = clamp_delay(through * u + normal * (1.0f - u), 0.5, upper);
            float wet = read_delay_linear(line.data(), len, pos, d);
            float dry = u > 0.0f ? read_delay_linear(line.data(), len, pos, offset) * u + in * (1.0f - u) : in;
            line[pos] = flush_denormal(in + feedback * fb);
            feedback = flush_denormal(wet);
            delay_used = static_cast<float>(d);
            return wet * m * (1.0f - 2.0f * u) + dry * (1.0f - m);
        };
        const float in_l = left[j], in_r = right[j];
        // Only receives the right side's delay; the readout below uses the left one, as
        // flanger_process does.
        float right_delay = 0.0f;
        const float out_l = side(s.line_left, s.feedback_left, reference_triangle(frac(base)), in_l, last_delay);
        const float out_r = side(s.line_right, s.feedback_right, reference_triangle(frac(base + spread)), in_r, right_delay);
        left[j] = out_l;
        right[j] = out_r;
        last_u = u;
        s.taps.feed(0, std::max(std::fabs(in_l), std::fabs(in_r)));
        s.taps.feed(1, std::max(std::fabs(out_l), std::fabs(out_r)));
        // Moves on only after both sides have run, since they share one write position.
        s.write_pos = pos + 1 == len ? 0 : pos + 1;
    }
    s.taps.set_readout(0, static_cast<float>(s.lfo.phase));
    s.taps.set_readout(1, b.rate);
    s.taps.set_readout(2, frames == 0 ? 0.0f : last_delay / ms - 10.0f * last_u);
}

// Feeds two states the same input, block sizes and parameter changes, and demands identical
// output. Each state has its own lines, LFO and smoothers, so a difference in any of them can
// build up and show in later blocks.
TEST(FlangerRegression, MatchesTheLoopItReplaced) {
    // The cases take in the plain defaults, the deepest fast sweep with strong feedback,
    // through-zero with negative feedback, a synced LFO and a delay short enough to hit the lower
    // limits, at sample rates from 22.05 to 96 kHz.
    struct Case {
        ParamMap params;
        float rate;
    } cases[] = {
        {{}, 48000.0f},
        {{{"delay_ms", 10.0}, {"depth", 1.0}, {"rate_hz", 10.0}, {"feedback", 0.95}, {"spread", 90.0}}, 48000.0f},
        {{{"through_zero", 1.0}, {"depth", 1.0}, {"feedback", -0.95}, {"spread", 180.0}, {"mix", 0.7}}, 44100.0f},
        {{{"through_zero", 1.0}, {"delay_ms", 10.0}, {"depth", 1.0}, {"sync", 0.25}}, 22050.0f},
        {{{"delay_ms", 0.1}, {"depth", 1.0}, {"rate_hz", 3.0}}, 96000.0f},
    };
    for (const Case& cs : cases) {
        FlangerState ours = new_flanger(), ref = new_flanger();
        for (FlangerState* s : {&ours, &ref}) {
            flanger_prepare(*s, cs.rate);
            flanger_apply_params(*s, cs.params);
        }
        std::uint32_t seed = 9;
        ProcessContext ctx;
        ctx.playing = true;
        // Chosen around the 64-frame chunk: 256 and 64 fill whole chunks, 480 ends in a half chunk
        // (7 * 64 + 32), and 7 and 1 leave padding lanes in the last vector.
        static constexpr std::size_t sizes[] = {256, 7, 480, 1, 64};
        const auto c = testing::compare_blocks(
            120000, sizes,
            [&](std::size_t at, std::vector<float>& l, std::vector<float>& r) {
                ctx.position = at;
                // Noise with stretches of silence, so the lines also decay.
                const bool quiet = (at / 20000) % 3 == 2;
                // Blocks that start from 40000 up to 59999, or from 100000 on, are silent.
                for (std::size_t i = 0; i < l.size(); ++i) {
                    l[i] = quiet ? 0.0f : testing::lcg_noise(seed);
                    r[i] = quiet ? 0.0f : testing::lcg_noise(seed);
                }
            },
            [&](std::size_t block) {
                if (block != 200 && block != 400) return;  // switch and sweep changes mid-run
                ParamMap q = cs.params;
                // Block 200 flips the switch. A case without the key gets 0 inserted by the
                // lookup, so it turns to 1. Block 400 starts again from the case's own map and so
                // returns to its original setting.
                q["through_zero"] = block == 200 ? 1.0 - q["through_zero"] : q["through_zero"];
                // The delay target goes to 7 ms at block 200 and to 0.3 ms at block 400, so both
                // loops are also compared while their smoothers glide.
                q["delay_ms"] = block == 400 ? 0.3 : 7.0;
                flanger_apply_params(ours, q);
                flanger_apply_params(ref, q);
            },
            [&](std::span<float> l, std::span<float> r) { flanger_process(ours, l, r, ctx); },
            [&](std::span<float> l, std::span<float> r) { reference_flanger_process(ref, l, r, ctx); });
        // Counts differing samples with no tolerance; the write position and delay readout then
        // show that the states agree as well.
        EXPECT_EQ(c.differ, 0u) << cs.rate;
        EXPECT_EQ(ours.write_pos, ref.write_pos);
        EXPECT_EQ(ours.taps.record->readout(2), ref.taps.record->readout(2));
    }
}

}  // namespace
}  // namespace quelvor
