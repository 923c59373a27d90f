#include <algorithm>
#include <cmath>

#include "dsp/common/biquad_lanes.h"
#include "dsp/common/lane_math.h"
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
    // Glides to 0 end there instead of sitting as denormals.
    for (SmoothedParam* p : {&s.drive, &s.auto_gain, &s.mix, &s.output, &s.tilt, &s.low_cut, &s.tone}) p->settle();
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
    // The upsampling sections of both channels run in lanes 0 and 1 and the
    // downsampling sections in lanes 2 and 3 of one vector: stretch s + 1
    // goes up while stretch s comes down (six sections each).
    BiquadLanes ud[6];
    for (int k = 0; k < 6; ++k) {
        BiquadSection* const p[4] = {&c0.os.interpolation[k], &c1.os.interpolation[k], &c0.os.decimation[k],
                                     &c1.os.decimation[k]};
        ud[k] = BiquadLanes::load(p, 4);
    }
    BiquadLanes pre = pair(c0.pre, c1.pre), post = pair(c0.post, c1.post), bump = pair(c0.bump, c1.bump);
    BiquadLanes low_cut = pair(c0.low_cut_filter, c1.low_cut_filter), tilt_low = pair(c0.tilt_low, c1.tilt_low);
    BiquadLanes tilt_high = pair(c0.tilt_high, c1.tilt_high), tone = pair(c0.tone_filter, c1.tone_filter);
    BiquadLanes dc = pair(c0.dc_block, c1.dc_block);
    const float os_gain = static_cast<float>(c0.os.factor);
    const std::uint32_t factor = std::min<std::uint32_t>(s.factor, k_most_steps);
    auto peak = [](float m, lanes4 v) { return std::max(std::max(m, std::fabs(v[0])), std::fabs(v[1])); };

    // One 32-frame stretch: per frame the smoothed gains and the fade, per
    // oversampled step the upsampled input, the curve's input and output.
    struct Stretch {
        std::size_t start = 0, len = 0;
        float gains[32], mixes[32], outputs[32], fades[32];
        lanes4 ups[32 * k_most_steps], curve_in[32 * k_most_steps], curve_out[32 * k_most_steps];
    };
    Stretch stretches[2];
    float curve_x[64 * k_most_steps], curve_y[64 * k_most_steps], curve_old[64 * k_most_steps];
    bool use_tilt = false, use_tone = false;
    // The tone update (once per stretch, before the stretch comes down) sets
    // the sections' coefficients; the lanes take them over.
    auto tone_step = [&] {
        saturator_tone_update(s, false);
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
        use_tilt = std::fabs(s.designed_tilt) > 0.01f;
        use_tone = s.designed_tone < k_tone_bypass_log2;
    };
    // The curves of a stretch that has gone up, back to back (the curve holds
    // no state, so the filters around it see what frame-by-frame order gives).
    auto curves = [&](Stretch& a) {
        const std::size_t steps = a.len * factor;
        for (std::size_t k = 0; k < steps; ++k) {
            curve_x[2 * k] = a.curve_in[k][0];
            curve_x[2 * k + 1] = a.curve_in[k][1];
        }
        shape_run(s.mode, curve_x, curve_y, 2 * steps);
        if (steps > 0 && a.fades[0] > 0.0f) {  // the fade only falls, so it runs from the stretch's start
            shape_run(s.previous_mode, curve_x, curve_old, 2 * steps);
            for (std::size_t k = 0; k < 2 * steps; ++k) {
                const float fade = a.fades[k / (2 * factor)];
                if (fade > 0.0f) curve_y[k] = curve_y[k] * (1.0f - fade) + curve_old[k] * fade;
            }
        }
        for (std::size_t k = 0; k < steps; ++k) a.curve_out[k] = lanes4{curve_y[2 * k], curve_y[2 * k + 1], 0.0f, 0.0f};
    };
    // Stretch `up` (if any) from the input to the curve and stretch `down`
    // (if any) from the curve to the output, step by step together.
    auto up_and_down = [&](Stretch* up, Stretch* down) {
        // The character sections are pass-through in most modes: with zero
        // states one gives back its input (but for the sign of a zero) and
        // keeps zero states, so it is left out.
        const bool pre_on = !passes(pre), post_on = !passes(post), bump_on = !passes(bump);
        const std::size_t frames = std::max(up ? up->len : 0, down ? down->len : 0);
        for (std::size_t f = 0; f < frames; ++f) {
            const bool going_up = up && f < up->len, coming_down = down && f < down->len;
            const int_lanes4 moving = {going_up ? -1 : 0, going_up ? -1 : 0, coming_down ? -1 : 0, coming_down ? -1 : 0};
            lanes4 x{};
            float drive = 0.0f;
            if (going_up) {
                drive = s.drive.step();
                up->gains[f] = s.auto_gain.step();
                up->mixes[f] = s.mix.step();
                up->outputs[f] = s.output.step();
                if (s.fade > 0.0f) s.fade = std::max(0.0f, s.fade - s.fade_step);
                up->fades[f] = s.fade;
                const std::size_t i = up->start + f;
                x = lanes4{left[i], right[i], 0.0f, 0.0f};
                in_peak = peak(in_peak, x);
            }
            lanes4 kept{};
            for (std::uint32_t j = 0; j < factor; ++j) {
                const std::size_t k = f * factor + j;
                lanes4 u = x, w{};
                if (going_up && over) u = j > 0 ? lanes4{} + 1e-20f : x * os_gain + 1e-20f;
                if (coming_down) {
                    lanes4 y = down->curve_out[k];
                    if (post_on) y = post.process(y);
                    if (bump_on) y = bump.process(y);
                    if (s.low_cut_on) y = low_cut.process(y);
                    if (use_tilt) y = tilt_high.process(tilt_low.process(y));
                    if (use_tone) y = tone.process(y);
                    const float mix = down->mixes[f];
                    w = y * down->gains[f] * mix + down->ups[k] * (1.0f - mix);
                    if (factor > 1) w = w + 1e-20f;
                }
                lanes4 z = {u[0], u[1], w[0], w[1]};
                if (over && factor > 1) {
                    if (going_up && coming_down) {
                        for (BiquadLanes& q : ud) z = q.process(z);
                    } else {
                        // Only the lanes of the stretch in hand advance.
                        for (BiquadLanes& q : ud) {
                            const lanes4 y = q.b0 * z + q.z1;
                            const lanes4 z1 = q.b1 * z - q.a1 * y + q.z2;
                            const lanes4 z2 = q.b2 * z - q.a2 * y;
                            q.z1 = moving ? z1 : q.z1;
                            q.z2 = moving ? z2 : q.z2;
                            z = y;
                        }
                    }
                }
                if (going_up) {
                    const lanes4 uz = {z[0], z[1], 0.0f, 0.0f};
                    const lanes4 v = pre_on ? pre.process(drive * uz) : drive * uz;
                    curve_peak = peak(curve_peak, v);
                    up->ups[k] = uz;
                    up->curve_in[k] = v;
                }
                if (coming_down && j == 0) kept = lanes4{z[2], z[3], 0.0f, 0.0f};
            }
            if (coming_down) {
                const std::size_t i = down->start + f;
                const lanes4 out = dc.process(kept) * down->outputs[f];
                out_peak = peak(out_peak, out);
                left[i] = out[0];
                right[i] = out[1];
                s.taps.push(0, (left[i] + right[i]) * 0.5f);
            }
        }
    };

    Stretch* down = nullptr;
    for (std::size_t start = 0, index = 0; start < n || down; start += 32, ++index) {
        Stretch* up = nullptr;
        if (start < n) {
            up = &stretches[index % 2];
            up->start = start;
            up->len = std::min<std::size_t>(32, n - start);
        }
        up_and_down(up, down);
        if (up) curves(*up);
        if (up) tone_step();  // the coefficients `up` will come down with
        down = up;
    }
    for (BiquadLanes* q : {&pre, &post, &bump, &low_cut, &tilt_low, &tilt_high, &tone, &dc}) q->store();
    for (BiquadLanes& q : ud) q.store();
    s.taps.set_readout(0, in_peak);
    s.taps.set_readout(1, out_peak);
    s.taps.set_readout(2, curve_peak);
    s.taps.set_readout(3, 20.0f * std::log10(std::max(s.auto_gain.value, 1e-6f)));
}

}  // namespace quelvor
