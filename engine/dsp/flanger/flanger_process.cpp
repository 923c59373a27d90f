#include <algorithm>
#include <cmath>

#include "dsp/common/delay_read.h"
#include "dsp/flanger/flanger.h"

namespace quelvor {

namespace {

float triangle(float p) { return 1.0f - 4.0f * std::fabs(p - 0.5f); }

// A read `delay` samples behind the write index, linearly interpolated, for
// 0.5 <= delay <= len - 3.
inline float read_line(const float* line, std::size_t len, std::size_t pos, float delay) noexcept {
    return read_split(line, len, split_delay(len, pos, delay));
}

}  // namespace

void flanger_process(FlangerState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    if (s.line_left.empty()) return;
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

    for (std::size_t j = 0; j < frames; ++j) {
        const float u = s.through_zero.step();
        const float D = s.delay_ms.step();
        const float k = s.depth.step();
        const float fb = s.feedback.step();
        const float spread = s.spread.step();
        const float m = s.mix.step();
        const float base = static_cast<float>(b.start_phase + static_cast<double>(j) * b.increment);

        auto delay_of = [&](float t) {
            const float normal = std::max(D * (1.0f - k * (0.5f * t + 0.5f)), 0.02f) * ms;
            const float through = D * k * t * ms + offset;
            float d = through * u + normal * (1.0f - u);
            if (d > upper) d = upper;
            if (!(d >= 0.5f)) d = 0.5f;
            return d;
        };
        const float d_l = delay_of(triangle(frac(base)));
        const float d_r = delay_of(triangle(frac(base + spread)));
        const float in_l = left[j], in_r = right[j];
        const float wet_l = read_line(line_l, len, pos, d_l);
        const float wet_r = read_line(line_r, len, pos, d_r);
        // Through-zero delays the dry path to the sweep's centre.
        float dry_l = in_l, dry_r = in_r;
        if (u > 0.0f) {
            dry_l = read_line(line_l, len, pos, offset) * u + in_l * (1.0f - u);
            dry_r = read_line(line_r, len, pos, offset) * u + in_r * (1.0f - u);
        }
        line_l[pos] = flush_denormal(in_l + feedback_l * fb);
        line_r[pos] = flush_denormal(in_r + feedback_r * fb);
        feedback_l = flush_denormal(wet_l);
        feedback_r = flush_denormal(wet_r);
        const float out_l = wet_l * m * (1.0f - 2.0f * u) + dry_l * (1.0f - m);
        const float out_r = wet_r * m * (1.0f - 2.0f * u) + dry_r * (1.0f - m);
        left[j] = out_l;
        right[j] = out_r;
        last_delay = d_l;
        last_u = u;
        s.taps.feed(0, std::max(std::fabs(in_l), std::fabs(in_r)));
        s.taps.feed(1, std::max(std::fabs(out_l), std::fabs(out_r)));
        pos = pos + 1 == len ? 0 : pos + 1;
    }
    s.write_pos = pos;
    s.feedback_left = feedback_l;
    s.feedback_right = feedback_r;
    s.taps.set_readout(0, static_cast<float>(s.lfo.phase));
    s.taps.set_readout(1, b.rate);
    s.taps.set_readout(2, frames == 0 ? 0.0f : last_delay / ms - 10.0f * last_u);
}

}  // namespace quelvor
