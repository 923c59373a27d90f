#include <algorithm>
#include <cmath>

#include "dsp/common/biquad_lanes.h"
#include "dsp/saturator/saturator.h"
#include "dsp/shape/shape.h"

namespace quelvor {

namespace {

constexpr float k_tone_bypass_log2 = 14.28048f;  // about 19.9 kHz
constexpr std::uint32_t k_most_steps = 4;          // the largest oversampling factor

bool passes(const BiquadLanes& q) noexcept {
    for (int k = 0; k < 2; ++k)
        if (q.b0[k] != 1.0f || q.b1[k] != 0.0f || q.b2[k] != 0.0f || q.a1[k] != 0.0f || q.a2[k] != 0.0f ||
            q.z1[k] != 0.0f || q.z2[k] != 0.0f)
            return false;
    return true;
}

bool near(float a, float designed) noexcept { return std::fabs(a - designed) < 1e-5f; }  // NaN is never near

}  // namespace

void saturator_tone_update(SaturatorState& s, bool forced) noexcept {
    const float tilt = s.tilt.step();
    const float low_cut = s.low_cut.step();
    const float tone = s.tone.step();
    if (!forced && near(tilt, s.designed_tilt) && near(low_cut, s.designed_low_cut) && near(tone, s.designed_tone))
        return;
    s.designed_tilt = tilt;
    s.designed_low_cut = low_cut;
    s.designed_tone = tone;
    const float fs = static_cast<float>(s.factor) * s.sample_rate;
    const float low_cut_hz = std::exp2(low_cut);
    s.low_cut_on = low_cut_hz > 20.5f;
    const BiquadCoefficients lc = design_biquad(BiquadKind::HighPass, fs, low_cut_hz, 0.707f, 0.0f);
    const float pivot = std::min(700.0f, 0.49f * fs);
    const BiquadCoefficients tl = design_biquad(BiquadKind::LowShelf, fs, pivot, 0.5f, -tilt / 2.0f);
    const BiquadCoefficients th = design_biquad(BiquadKind::HighShelf, fs, pivot, 0.5f, tilt / 2.0f);
    const BiquadCoefficients tf = design_biquad(BiquadKind::LowPass, fs, std::exp2(tone), 0.707f, 0.0f);
    for (SaturatorChannel& c : s.channels) {
        c.low_cut_filter.set(lc);
        c.tilt_low.set(tl);
        c.tilt_high.set(th);
        c.tone_filter.set(tf);
    }
}

void saturator_process(SaturatorState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    if (!s.configured) return;  // passes audio unchanged until given parameters
    float in_peak = 0.0f, out_peak = 0.0f, curve_peak = 0.0f;
    // Both channels run their chain as lanes 0 and 1 of one vector; the
    // curves are taken lane by lane.
    SaturatorChannel& c0 = s.channels[0];
    SaturatorChannel& c1 = s.channels[1];
    auto pair = [](BiquadSection& a, BiquadSection& b) {
        BiquadSection* const p[2] = {&a, &b};
        return BiquadLanes::load(p, 2);
    };
    const bool over = c0.os.factor >= 2;
    BiquadLanes up[6], down[6];
    for (int k = 0; k < 6; ++k) {
        up[k] = pair(c0.os.interpolation[k], c1.os.interpolation[k]);
        down[k] = pair(c0.os.decimation[k], c1.os.decimation[k]);
    }
    BiquadLanes pre = pair(c0.pre, c1.pre), post = pair(c0.post, c1.post), bump = pair(c0.bump, c1.bump);
    BiquadLanes low_cut = pair(c0.low_cut_filter, c1.low_cut_filter), tilt_low = pair(c0.tilt_low, c1.tilt_low);
    BiquadLanes tilt_high = pair(c0.tilt_high, c1.tilt_high), tone = pair(c0.tone_filter, c1.tone_filter);
    BiquadLanes dc = pair(c0.dc_block, c1.dc_block);
    const float os_gain = static_cast<float>(c0.os.factor);
    auto peak = [](float m, lanes4 v) { return std::max(std::max(m, std::fabs(v[0])), std::fabs(v[1])); };
    // One 32-frame stretch: per frame the smoothed gains and the fade, per
    // oversampled step the upsampled input, the curve's input and output.
    float gains[32], mixes[32], outputs[32], fades[32];
    lanes4 ups[32 * k_most_steps], curve_in[32 * k_most_steps], curve_out[32 * k_most_steps];
    float curve_x[64 * k_most_steps], curve_y[64 * k_most_steps], curve_old[64 * k_most_steps];
    for (std::size_t start = 0; start < n; start += 32) {
        saturator_tone_update(s, false);
        // The tone update sets the sections' coefficients; the lanes take them over.
        auto coefficients = [](BiquadLanes& q, const BiquadSection& a, const BiquadSection& b) {
            q.b0 = lanes4{a.b0, b.b0, 0.0f, 0.0f};
            q.b1 = lanes4{a.b1, b.b1, 0.0f, 0.0f};
            q.b2 = lanes4{a.b2, b.b2, 0.0f, 0.0f};
            q.a1 = lanes4{a.a1, b.a1, 0.0f, 0.0f};
            q.a2 = lanes4{a.a2, b.a2, 0.0f, 0.0f};
        };
        coefficients(low_cut, c0.low_cut_filter, c1.low_cut_filter);
        coefficients(tilt_low, c0.tilt_low, c1.tilt_low);
        coefficients(tilt_high, c0.tilt_high, c1.tilt_high);
        coefficients(tone, c0.tone_filter, c1.tone_filter);
        const bool use_tilt = std::fabs(s.designed_tilt) > 0.01f;
        const bool use_tone = s.designed_tone < k_tone_bypass_log2;
        const std::size_t end = std::min(n, start + 32);
        const std::uint32_t factor = std::min<std::uint32_t>(s.factor, k_most_steps);
        // The character sections are pass-through in most modes: with zero
        // states one gives back its input (but for the sign of a zero) and
        // keeps zero states, so it is left out.
        const bool pre_on = !passes(pre), post_on = !passes(post), bump_on = !passes(bump);
        // First every oversampled step up to the curve, then the curves of
        // the whole stretch, then the rest: the curve holds no state, so the
        // filters see what the frame-by-frame order gives them, and the curve
        // calls run back to back instead of waiting on the filter chains.
        for (std::size_t i = start; i < end; ++i) {
            const std::size_t f = i - start;
            const float drive = s.drive.step();
            gains[f] = s.auto_gain.step();
            mixes[f] = s.mix.step();
            outputs[f] = s.output.step();
            if (s.fade > 0.0f) s.fade = std::max(0.0f, s.fade - s.fade_step);
            fades[f] = s.fade;
            const lanes4 x = {left[i], right[i], 0.0f, 0.0f};
            in_peak = peak(in_peak, x);
            for (std::uint32_t j = 0; j < factor; ++j) {
                lanes4 u = x;
                if (over) {
                    u = j > 0 ? lanes4{} + 1e-20f : x * os_gain + 1e-20f;
                    for (BiquadLanes& q : up) u = q.process(u);
                }
                const lanes4 v = pre_on ? pre.process(drive * u) : drive * u;
                curve_peak = peak(curve_peak, v);
                ups[f * factor + j] = u;
                curve_in[f * factor + j] = v;
            }
        }
        const std::size_t steps = (end - start) * factor;
        // Left and right of every step side by side, through the curve in one run.
        for (std::size_t k = 0; k < steps; ++k) {
            curve_x[2 * k] = curve_in[k][0];
            curve_x[2 * k + 1] = curve_in[k][1];
        }
        shape_run(s.mode, curve_x, curve_y, 2 * steps);
        if (fades[0] > 0.0f) {  // the fade only falls, so it runs from the stretch's start
            shape_run(s.previous_mode, curve_x, curve_old, 2 * steps);
            for (std::size_t k = 0; k < 2 * steps; ++k) {
                const float fade = fades[k / (2 * factor)];
                if (fade > 0.0f) curve_y[k] = curve_y[k] * (1.0f - fade) + curve_old[k] * fade;
            }
        }
        for (std::size_t k = 0; k < steps; ++k) curve_out[k] = lanes4{curve_y[2 * k], curve_y[2 * k + 1], 0.0f, 0.0f};
        for (std::size_t i = start; i < end; ++i) {
            const std::size_t f = i - start;
            const float auto_gain = gains[f], mix = mixes[f];
            lanes4 kept = {};
            for (std::uint32_t j = 0; j < factor; ++j) {
                lanes4 y = curve_out[f * factor + j];
                if (post_on) y = post.process(y);
                if (bump_on) y = bump.process(y);
                if (s.low_cut_on) y = low_cut.process(y);
                if (use_tilt) y = tilt_high.process(tilt_low.process(y));
                if (use_tone) y = tone.process(y);
                lanes4 w = y * auto_gain * mix + ups[f * factor + j] * (1.0f - mix);
                if (factor > 1) {
                    w = w + 1e-20f;
                    for (BiquadLanes& q : down) w = q.process(w);
                }
                if (j == 0) kept = w;
            }
            const lanes4 out = dc.process(kept) * outputs[f];
            out_peak = peak(out_peak, out);
            left[i] = out[0];
            right[i] = out[1];
            s.taps.push(0, (left[i] + right[i]) * 0.5f);
        }
    }
    for (BiquadLanes* q : {&pre, &post, &bump, &low_cut, &tilt_low, &tilt_high, &tone, &dc}) q->store();
    for (int k = 0; k < 6; ++k) {
        up[k].store();
        down[k].store();
    }
    s.taps.set_readout(0, in_peak);
    s.taps.set_readout(1, out_peak);
    s.taps.set_readout(2, curve_peak);
    s.taps.set_readout(3, 20.0f * std::log10(std::max(s.auto_gain.value, 1e-6f)));
}

}  // namespace quelvor
