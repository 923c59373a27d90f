/*
 * Compresses a stereo block in place. One detector serves both sides, a soft-knee curve turns its
 * level into a wanted reduction in dB, and a fast and a slow envelope follow that figure. The
 * resulting gain drives a tanh stage, whose output is blended with the dry input. Envelopes and
 * memory carry over from block to block.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/dynamics_util.h"
#include "dsp/opto/opto.h"

namespace quelvor {

namespace {

// The coefficient is the share of the distance to target kept per call, so values nearer 1 move
// more slowly.
inline void follow(float& env, float target, float up, float down) noexcept {
    float c = target > env ? up : down;
    env = (env - target) * c + target;
    if (env < 1e-6f) env = 0.0f;
}

}  // namespace

void opto_process(OptoState& s, std::span<float> left, std::span<float> right) noexcept {
    // The right span must be at least this long, as it shares the index.
    const std::size_t frames = left.size();
    MeterTaps& taps = s.taps;
    // The slow tail lengthens with the memory of how hard the cell has worked.
    float slow_seconds = 1.0f + 4.0f * std::clamp(s.memory, 0.0f, 1.0f);
    float slow_release = ms_coeff(slow_seconds * 1000.0f, s.sample_rate);
    for (std::size_t i = 0; i < frames; ++i) {
        float threshold = s.threshold_db.step();
        float makeup = s.makeup.step();
        float mix = s.mix.step();
        float warmth = s.warmth.step();
        float limit = s.limit.step();
        float xl = left[i], xr = right[i];
        float b = peak_of(xl, xr);
        taps.feed(0, b);
        float l = std::clamp(limit, 0.0f, 1.0f);
        // Limit 0 gives slope 0.667 (about 3:1) with a 12 dB knee; limit 1 gives 0.917 (about
        // 12:1) with 5 dB.
        float slope = 0.667f + 0.25f * l;
        float knee = 12.0f - 7.0f * l;
        float c = s.detector < b ? s.det_attack : s.det_release;
        s.detector = (s.detector - b) * c + b;
        if (s.detector < 1e-9f) s.detector = 0.0f;
        float over = db_of(s.detector) - threshold;
        float target;
        // At over = knee / 2 both branches yield slope * knee / 2, so the curve has no step.
        if (knee > 0.0f && knee >= 2.0f * std::fabs(over))
            target = slope * (knee / 2.0f + over) * (knee / 2.0f + over) / (2.0f * knee);
        else
            target = over > 0.0f ? slope * over : 0.0f;
        follow(s.fast_env, target, s.fast_attack, s.fast_release);
        follow(s.slow_env, target, s.slow_attack, slow_release);
        if (target > 1.0f) {
            float n = std::min(target / 12.0f, 1.0f);
            // Hard work only raises the memory; it decays once the target is 1 dB or less.
            if (n > s.memory) s.memory = (s.memory - n) * s.memory_rise + n;
        } else {
            s.memory *= s.memory_fall;
            if (s.memory < 1e-6f) s.memory = 0.0f;
        }
        s.reduction = std::max(s.fast_env, s.slow_env * 0.5f);
        float g = gain_of_db(-s.reduction) * makeup;
        float n = 0.9f * warmth + 0.05f;
        float scale = (0.5f / n) * 1.0927327f;
        // Subtracting tanh(0.3) maps silence to zero, and scale keeps the small-signal gain at g
        // for any warmth.
        float tl = (std::tanh(2.0f * n * g * xl + 0.3f) - 0.29131263f) * scale;
        float tr = (std::tanh(2.0f * n * g * xr + 0.3f) - 0.29131263f) * scale;
        float yl = s.dc[0].process(tl);
        float yr = s.dc[1].process(tr);
        float ol = xl + (yl - xl) * mix;
        float orr = xr + (yr - xr) * mix;
        left[i] = ol;
        right[i] = orr;
        taps.feed(1, peak_of(ol, orr));
        taps.feed(2, s.reduction);
    }
    taps.set_readout(0, s.reduction);
    taps.set_readout(1, s.memory);
    taps.set_readout(2, 1.0f + 4.0f * std::clamp(s.memory, 0.0f, 1.0f));
    taps.set_readout(3, s.slow_env * 0.5f);
}

}  // namespace quelvor
