#include <algorithm>
#include <cmath>

#include "dsp/saturator/saturator.h"
#include "dsp/shape/shape.h"

namespace quelvor {

namespace {

constexpr float k_tone_bypass_log2 = 14.28048f;  // about 19.9 kHz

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
    std::span<float> chans[2] = {left, right};
    for (std::size_t start = 0; start < n; start += 32) {
        saturator_tone_update(s, false);
        const bool use_tilt = std::fabs(s.designed_tilt) > 0.01f;
        const bool use_tone = s.designed_tone < k_tone_bypass_log2;
        const std::size_t end = std::min(n, start + 32);
        for (std::size_t i = start; i < end; ++i) {
            const float drive = s.drive.step();
            const float auto_gain = s.auto_gain.step();
            const float mix = s.mix.step();
            const float output = s.output.step();
            if (s.fade > 0.0f) s.fade = std::max(0.0f, s.fade - s.fade_step);
            for (int c = 0; c < 2; ++c) {
                SaturatorChannel& ch = s.channels[c];
                const float x = chans[c][i];
                in_peak = std::max(in_peak, std::fabs(x));
                float kept = 0.0f;
                for (std::uint32_t j = 0; j < s.factor; ++j) {
                    const float u = oversampler_filter_sample(ch.os, x, j > 0);
                    const float v = ch.pre.process(drive * u);
                    curve_peak = std::max(curve_peak, std::fabs(v));
                    float y = shape_sample(s.mode, v);
                    if (s.fade > 0.0f) y = y * (1.0f - s.fade) + shape_sample(s.previous_mode, v) * s.fade;
                    y = ch.bump.process(ch.post.process(y));
                    if (s.low_cut_on) y = ch.low_cut_filter.process(y);
                    if (use_tilt) y = ch.tilt_high.process(ch.tilt_low.process(y));
                    if (use_tone) y = ch.tone_filter.process(y);
                    float w = y * auto_gain * mix + u * (1.0f - mix);
                    if (s.factor > 1) w = oversampler_decimate_sample(ch.os, w);
                    if (j == 0) kept = w;
                }
                const float out = ch.dc_block.process(kept) * output;
                out_peak = std::max(out_peak, std::fabs(out));
                chans[c][i] = out;
            }
            s.taps.push(0, (left[i] + right[i]) * 0.5f);
        }
    }
    s.taps.set_readout(0, in_peak);
    s.taps.set_readout(1, out_peak);
    s.taps.set_readout(2, curve_peak);
    s.taps.set_readout(3, 20.0f * std::log10(std::max(s.auto_gain.value, 1e-6f)));
}

}  // namespace quelvor
