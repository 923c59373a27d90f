/*
 * Sweeps a fractional delay on both sides with a triangle LFO, feeds it back and mixes it in place
 * with the dry path. Each block settles the smoothers, takes the LFO's start phase and increment,
 * then works in chunks of up to 64 frames. Settings and delays are computed four frames at a time;
 * the audio goes frame by frame, because a line write needs the wet sample of the frame before.
 * Smoothers, feedback and write index live in locals and return to the state at the end, where the
 * next block picks them up.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/common/delay_read.h"
#include "dsp/common/lane_math.h"
#include "dsp/flanger/flanger.h"

namespace quelvor {

void flanger_process(FlangerState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    // Before flanger_prepare the lines are empty; returning here leaves the audio as it came.
    if (s.line_left.empty()) return;
    // Glides to 0 end there instead of sitting as denormals.
    for (SmoothedParam* p : {&s.through_zero, &s.delay_ms, &s.depth, &s.feedback, &s.spread, &s.mix}) p->settle();
    const std::size_t frames = std::min(left.size(), right.size());
    const std::size_t len = s.line_left.size();
    const LfoBlock b = lfo_block_start(s.lfo, ctx, s.sample_rate, s.rate_hz, s.sync, frames);
    const float ms = s.sample_rate * 0.001f;
    const float offset = 10.0f * ms;
    // len - 3 as a float is exact: lines are far shorter than 2^24.
    const float upper = std::max(static_cast<float>(len) - 3.0f, 0.5f);
    float last_delay = 0.0f, last_u = 0.0f;
    float* line_l = s.line_left.data();
    float* line_r = s.line_right.data();
    float feedback_l = s.feedback_left, feedback_r = s.feedback_right;
    std::size_t pos = s.write_pos;

    // The smoothers in locals; once all six have reached their targets a
    // step adds exactly 0, so their values stand for the whole block.
    SmoothedParam through_zero = s.through_zero, delay_ms = s.delay_ms, depth = s.depth, feedback = s.feedback,
                  spread = s.spread, mix = s.mix;
    bool settled = true;
    for (const SmoothedParam* p : {&through_zero, &delay_ms, &depth, &feedback, &spread, &mix})
        settled = settled && p->value == p->target;
    // Split as if the write index were 0, so the loop below only adds pos and wraps. The offset is
    // constant, so one split serves the whole block.
    const DelaySplit dry_at = split_delay(len, 0, offset);

    // A stretch at a time: first every frame's settings and both sides'
    // delays (four frames to a vector), then the audio frame by frame.
    constexpr std::size_t k_chunk = 64;
    alignas(16) float u_[k_chunk], d_[k_chunk], k_[k_chunk], fb_[k_chunk], sp_[k_chunk], m_[k_chunk], base_[k_chunk];
    alignas(16) float dl_[k_chunk], fl_[k_chunk], fr_[k_chunk];
    alignas(16) std::int32_t wl_[k_chunk], wr_[k_chunk];
    float in_level[k_chunk], out_level[k_chunk];
    for (std::size_t j0 = 0; j0 < frames; j0 += k_chunk) {
        const std::size_t n = std::min(k_chunk, frames - j0);
        // Rounded up to whole vectors, 7 frames becoming 8. The chunk size is itself a multiple of
        // 4, so the arrays are never overrun.
        const std::size_t n4 = (n + 3) / 4 * 4;
        for (std::size_t i = 0; i < n4; ++i) {
            // Padding lanes repeat the current value without a step, so each smoother advances
            // once per real frame.
            const bool in = i < n;
            u_[i] = in && !settled ? through_zero.step() : through_zero.value;
            d_[i] = in && !settled ? delay_ms.step() : delay_ms.value;
            k_[i] = in && !settled ? depth.step() : depth.value;
            fb_[i] = in && !settled ? feedback.step() : feedback.value;
            sp_[i] = in && !settled ? spread.step() : spread.value;
            m_[i] = in && !settled ? mix.step() : mix.value;
            // Computed from the block's start in double, not summed up in float, so rounding does
            // not build up from frame to frame.
            base_[i] = static_cast<float>(b.start_phase + static_cast<double>(j0 + i) * b.increment);
        }
        for (std::size_t i = 0; i < n4; i += 4) {
            lanes4 u, D, k, sp, base;
            std::memcpy(&u, u_ + i, sizeof u);
            std::memcpy(&D, d_ + i, sizeof D);
            std::memcpy(&k, k_ + i, sizeof k);
            std::memcpy(&sp, sp_ + i, sizeof sp);
            std::memcpy(&base, base_ + i, sizeof base);
            auto floor_lanes = [](lanes4 x) {  // exact for |x| < 2^22
                // The constant is 1.5 * 2^23, where neighbouring floats lie 1 apart, so the sum
                // rounds to a whole number. Rounding may go up, as 0.7 does to 1, and the next
                // line takes that 1 off again. Arithmetic that let the compiler cancel the
                // constant would break it.
                const lanes4 r = (x + 12582912.0f) - 12582912.0f;
                return r > x ? r - 1.0f : r;
            };
            auto triangle_lanes = [&](lanes4 x) {
                // Phase 0 gives -1, 0.25 gives 0 and 0.5 gives 1; whole cycles drop out, so the
                // phase need not be wrapped first.
                const lanes4 p = x - floor_lanes(x) - 0.5f;
                return 1.0f - 4.0f * (p < 0.0f ? -p : p);
            };
            auto delay_of = [&](lanes4 t) {
                // Sweeps from D at t = -1 down to D * (1 - k) at t = 1: 2.5 ms with depth 0.8 runs
                // between 2.5 and 0.5 ms.
                lanes4 normal = D * (1.0f - k * (0.5f * t + 0.5f));
                normal = (normal < 0.02f ? lanes4{} + 0.02f : normal) * ms;
                // Swings D * k either side of the 10 ms offset, so t = 0 meets the dry path's
                // delay exactly.
                const lanes4 through = D * k * t * ms + offset;
                lanes4 d = through * u + normal * (1.0f - u);
                d = d > upper ? lanes4{} + upper : d;
                // Written so that a NaN fails the test and becomes 0.5, which keeps the integer
                // conversion in split defined.
                return d >= 0.5f ? d : lanes4{} + 0.5f;
            };
            // Whole samples behind the write index (with the step to the
            // earlier sample of a fractional read) and the fraction: as
            // split_delay forms them.
            auto split = [](lanes4 d, std::int32_t* whole, float* frac_out) {
                // Truncation equals floor here, as d is at least 0.5. A delay of 120.25 gives w =
                // 120 and g = 0.25, hence 121 samples behind and a fraction of 0.75.
                const int_lanes4 w = __builtin_convertvector(d, int_lanes4);
                const lanes4 g = d - __builtin_convertvector(w, lanes4);
                const int_lanes4 up = g > 0.0f;  // -1 where fractional
                const int_lanes4 behind = w - up;
                const lanes4 f = g > 0.0f ? 1.0f - g : lanes4{};
                std::memcpy(whole, &behind, sizeof behind);
                std::memcpy(frac_out, &f, sizeof f);
            };
            const lanes4 dl = delay_of(triangle_lanes(base));
            const lanes4 dr = delay_of(triangle_lanes(base + sp));
            std::memcpy(dl_ + i, &dl, sizeof dl);
            split(dl, wl_ + i, fl_ + i);
            split(dr, wr_ + i, fr_ + i);
        }
        auto read = [&](const float* line, std::int32_t behind, float f) {
            // Adding len first keeps the unsigned subtraction from going below zero. The delay's
            // limits put behind between 1 and len - 3, so one wrap is enough.
            std::size_t i0 = pos + len - static_cast<std::size_t>(behind);
            if (i0 >= len) i0 -= len;
            return read_split(line, len, {i0, f});
        };
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = j0 + i;
            const float u = u_[i], fb = fb_[i], m = m_[i];
            const float in_l = left[j], in_r = right[j];
            const float wet_l = read(line_l, wl_[i], fl_[i]);
            const float wet_r = read(line_r, wr_[i], fr_[i]);
            // Through-zero delays the dry path to the sweep's centre.
            float dry_l = in_l, dry_r = in_r;
            if (u > 0.0f) {
                std::size_t i0 = pos + dry_at.i0;
                if (i0 >= len) i0 -= len;
                dry_l = read_split(line_l, len, {i0, dry_at.f}) * u + in_l * (1.0f - u);
                dry_r = read_split(line_r, len, {i0, dry_at.f}) * u + in_r * (1.0f - u);
            }
            // feedback_l and feedback_r still hold the previous frame's wet samples here; they are
            // replaced only after both writes.
            line_l[pos] = flush_denormal(in_l + feedback_l * fb);
            line_r[pos] = flush_denormal(in_r + feedback_r * fb);
            feedback_l = flush_denormal(wet_l);
            feedback_r = flush_denormal(wet_r);
            // The wet sign turns with u: +m at 0, nothing at 0.5, -m at 1. With u = 1 and m = 0.5,
            // equal wet and dry samples therefore cancel.
            const float out_l = wet_l * m * (1.0f - 2.0f * u) + dry_l * (1.0f - m);
            const float out_r = wet_r * m * (1.0f - 2.0f * u) + dry_r * (1.0f - m);
            left[j] = out_l;
            right[j] = out_r;
            in_level[i] = std::max(std::fabs(in_l), std::fabs(in_r));
            out_level[i] = std::max(std::fabs(out_l), std::fabs(out_r));
            pos = pos + 1 == len ? 0 : pos + 1;
        }
        // Passes n, not n4, so padding lanes never reach the meters.
        s.taps.feed_run(0, in_level, n);
        s.taps.feed_run(1, out_level, n);
        last_delay = dl_[n - 1];
        last_u = u_[n - 1];
    }
    s.through_zero = through_zero;
    s.delay_ms = delay_ms;
    s.depth = depth;
    s.feedback = feedback;
    s.spread = spread;
    s.mix = mix;
    s.write_pos = pos;
    s.feedback_left = feedback_l;
    s.feedback_right = feedback_r;
    s.taps.set_readout(0, static_cast<float>(s.lfo.phase));
    s.taps.set_readout(1, b.rate);
    // In milliseconds, from the left side's last frame. In through-zero mode it is relative to the
    // dry path: 480 samples at 48 kHz read as 10 - 10 = 0.
    s.taps.set_readout(2, frames == 0 ? 0.0f : last_delay / ms - 10.0f * last_u);
}

}  // namespace quelvor
