/*
 * Turns parameter values into smoothing targets and filter designs for the saturator. Mode and
 * oversampling are settled first, because the character filters depend on both; gains and tone
 * values follow. The first call jumps the tone values into place, while later calls let them
 * glide. The configured flag marks that first call, and processing leaves audio alone until it is
 * set.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/common/param_read.h"
#include "dsp/saturator/saturator.h"
#include "dsp/shape/shape.h"

namespace quelvor {

// Sends one sine cycle of 64 points through the curve at two peaks and returns the geometric mean
// of the two level ratios, so neither quiet nor louder input decides alone. The drive must be
// above 0.
float saturator_auto_gain(std::uint8_t mode, float g, bool enabled) noexcept {
    if (!enabled) return 1.0f / std::sqrt(g);
    float sd[2];
    const float peaks[2] = {0.25f, 0.1f};
    for (int run = 0; run < 2; ++run) {
        float m = 0.0f, q = 0.0f;
        for (int i = 0; i < 64; ++i) {
            float x = std::sin(2.0f * 3.14159265358979323846f * static_cast<float>(i) / 64.0f);
            float y = shape_sample(mode, peaks[run] * g * x);
            m += y;
            q += y * y;
        }
        m /= 64.0f;
        q /= 64.0f;
        // Taking out the mean keeps the offset of a lopsided curve from counting as loudness. The
        // floor avoids dividing by zero below.
        sd[run] = std::sqrt(std::max(q - m * m, 1e-12f));
    }
    // The RMS of a sine is its peak over the square root of 2: 0.25 gives 0.1768 and 0.1 gives
    // 0.0707.
    const float r1 = 0.17677669f / sd[0];
    const float r2 = 0.07071068f / sd[1];
    return std::clamp(std::sqrt(r1 * r2), 0.05f, 4.0f);
}

void saturator_design_character(SaturatorState& s) noexcept {
    const float fs = static_cast<float>(s.factor) * s.sample_rate;
    const BiquadCoefficients pass{};
    BiquadCoefficients pre = pass, post = pass, bump = pass, dc = pass;
    // Designed at the plain rate, unlike the others, because it runs after downsampling.
    if (s.mode >= 4) dc = design_biquad(BiquadKind::HighPass, s.sample_rate, 10.0f, 0.707f, 0.0f);
    if (s.mode == 5) {
        // The two shelves mirror each other, so they cancel except for what the curve does in
        // between.
        pre = design_biquad(BiquadKind::LowShelf, fs, 120.0f, 0.6f, 5.0f);
        post = design_biquad(BiquadKind::LowShelf, fs, 120.0f, 0.6f, -5.0f);
    } else if (s.mode == 6) {
        pre = design_biquad(BiquadKind::HighShelf, fs, 4000.0f, 0.6f, 5.0f);
        post = design_biquad(BiquadKind::HighShelf, fs, 4000.0f, 0.6f, -5.0f);
        bump = design_biquad(BiquadKind::Peak, fs, 75.0f, 1.1f, 1.5f);
    }
    for (SaturatorChannel& c : s.channels) {
        c.pre.set(pre);
        c.post.set(post);
        c.bump.set(bump);
        c.dc_block.set(dc);
    }
}

namespace {

void set_mode(SaturatorState& s, std::uint8_t mode) noexcept {
    if (mode == s.mode) return;
    s.previous_mode = s.mode;
    s.mode = mode;
    // Before the first parameters nothing has been processed, so there is no old curve to fade
    // from.
    s.fade = s.configured ? 1.0f : 0.0f;
}

}  // namespace

void saturator_apply_params(SaturatorState& s, const ParamMap& params) noexcept {
    const auto mode = static_cast<std::uint8_t>(param_choice(param_or(params, "mode", 0.0), 0, 8));
    const bool auto_gain = param_float_or(params, "auto_gain", 0.0) > 0.5f;
    const bool punish = param_float_or(params, "punish", 0.0) > 0.5f;
    const std::uint32_t factor = param_float_or(params, "oversample", 0.0) > 0.5f ? 4 : 2;
    const float drive_db = param_float_or(params, "drive_db", 6.0);
    // Punish adds 18 dB: the default 6 dB becomes 24 dB, a gain of about 15.8.
    const float g = std::pow(10.0f, (drive_db + (punish ? 18.0f : 0.0f)) / 20.0f);
    const bool first = !s.configured;
    if (factor == s.factor) {
        const bool changed = mode != s.mode;
        set_mode(s, mode);
        if (changed || first) saturator_design_character(s);
    } else {
        s.factor = factor;
        for (SaturatorChannel& c : s.channels) oversampler_prepare(c.os, s.sample_rate, factor);
        // The tone filters were designed for the old oversampled rate; NaN forces a new design at
        // the end of this call.
        s.designed_tilt = s.designed_low_cut = s.designed_tone = std::numeric_limits<float>::quiet_NaN();
        set_mode(s, mode);
        saturator_design_character(s);
    }
    s.configured = true;
    s.drive.set(g);
    s.auto_gain.set(saturator_auto_gain(mode, g, auto_gain));
    s.mix.set(clamp_param(param_float_or(params, "mix", 1.0), 0.0f, 1.0f));
    s.output.set(std::pow(10.0f, param_float_or(params, "output_db", 0.0) / 20.0f));
    const float tilt = param_float_or(params, "tilt_db", 0.0);
    const float low_cut = std::log2(std::max(param_float_or(params, "low_cut_hz", 20.0), 20.0f));
    const float tone = std::log2(clamp_param(param_float_or(params, "tone_hz", 20000.0), 100.0f, 22000.0f));
    if (first) {
        s.tilt.jump(tilt);
        s.low_cut.jump(low_cut);
        s.tone.jump(tone);
        saturator_tone_update(s, true);
    } else {
        s.tilt.set(tilt);
        s.low_cut.set(low_cut);
        s.tone.set(tone);
        if (std::isnan(s.designed_tone)) saturator_tone_update(s, true);
    }
}

}  // namespace quelvor
