// The saturator against the loop it replaced (one channel after the other,
// frame by frame), kept here as the reference: both channels now run their
// filter chains as lanes of one vector with the same arithmetic, and the
// curves of a 32-frame stretch run after its upsampling and before the rest.
// Every mode, the oversampling choices, the tone filters and a mode change's
// crossfade must match bit for bit, meters included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/saturator/saturator.h"
#include "dsp/shape/shape.h"

#include "support/fx_harness.h"

namespace quelvor {
namespace {

// Must equal the constant in the processing code, or tone values between the two would be filtered
// on one side only.
constexpr float k_tone_bypass_log2 = 14.28048f;

// Results are compared exactly, so even regrouping a sum or product here can break the match. The
// tone update is the same function the tested code calls, so a change inside it affects both sides
// and does not show up here.
void reference_saturator_process(SaturatorState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    if (!s.configured) return;  // passes audio unchanged until given parameters
    float in_peak = 0.0f, out_peak = 0.0f, curve_peak = 0.0f;
    std::span<float> chans[2] = {left, right};
    for (std::size_t start = 0; start < n; start += 32) {
        // Counted from the start of each block: 480 frames take 15 updates, and a block of 31 or 1
        // still takes one.
        saturator_tone_update(s, false);
        const bool use_tilt = std::fabs(s.designed_tilt) > 0.01f;
        const bool use_tone = s.designed_tone < k_tone_bypass_log2;
        const std::size_t end = std::min(n, start + 32);
        for (std::size_t i = start; i < end; ++i) {
            const float drive = s.drive.step();
            const float auto_gain = s.auto_gain.step();
            const float mix = s.mix.step();
            const float output = s.output.step();
            // Falls once per frame, ahead of the channel loop, so both channels blend with the
            // same value.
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
                    // The dry part is the upsampled input, not x, so it passes through the same
                    // resampling filters as the wet part and stays aligned with it.
                    float w = y * auto_gain * mix + u * (1.0f - mix);
                    // Runs on every step although only the first result is kept, because the
                    // filters have to see all the oversampled values.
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


TEST(SaturatorRegression, MatchesTheChannelByChannelLoop) {
    // Modes from 4 up use the DC filter, and 5 and 6 add their shelf pairs. Oversample 1 means a
    // factor of 4, otherwise it is 2.
    const ParamMap cases[] = {
        {{"mode", 0.0}},
        {{"mode", 4.0}, {"auto_gain", 1.0}, {"drive_db", 18.0}},
        {{"mode", 6.0}, {"oversample", 1.0}, {"tilt_db", 2.0}, {"low_cut_hz", 80.0}, {"tone_hz", 9000.0}, {"mix", 0.6}},
        {{"mode", 2.0}, {"punish", 1.0}, {"output_db", -3.0}},
        {{"mode", 5.0}, {"oversample", 1.0}, {"tilt_db", 3.0}, {"mix", 0.8}},
        {{"mode", 7.0}, {"drive_db", 24.0}, {"low_cut_hz", 200.0}},
    };
    for (const ParamMap& p : cases) {
        SCOPED_TRACE(p.at("mode"));
        SaturatorState ours = new_saturator_state(), ref = new_saturator_state();
        for (SaturatorState* s : {&ours, &ref}) {
            saturator_prepare(*s, 48000.0f);
            saturator_apply_params(*s, p);
        }
        // Keeps the oversampling factor, so the change runs a crossfade to mode 3 and a tilt glide
        // without new resampling filters. The fade lasts 12 ms, 576 frames, and so crosses block
        // borders.
        ParamMap later = p;
        later["mode"] = 3.0;
        later["tilt_db"] = -4.0;
        std::uint32_t seed = 4;
        // 31 and 1 give stretches shorter than 32 frames; the other sizes are whole multiples.
        static constexpr std::size_t sizes[] = {256, 31, 480, 1, 64};
        auto same_meters = [&] {
            for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(ours.taps.record->readout(k), ref.taps.record->readout(k));
        };
        const auto c = testing::compare_blocks(
            48000, sizes,
            [&](std::size_t, std::vector<float>& l, std::vector<float>& r) {
                for (std::size_t i = 0; i < l.size(); ++i) {
                    l[i] = testing::lcg_noise(seed);
                    // The right channel differs from the left, so mixed-up lanes would show, and
                    // its offset gives the DC filter something to remove.
                    r[i] = 0.3f * l[i] + 0.2f;
                }
            },
            [&](std::size_t block) {
                same_meters();
                // Both states get the new parameters at the same block, well after the first
                // glides have begun.
                if (block != 60) return;
                saturator_apply_params(ours, later);
                saturator_apply_params(ref, later);
            },
            [&](std::span<float> l, std::span<float> r) { saturator_process(ours, l, r); },
            [&](std::span<float> l, std::span<float> r) { reference_saturator_process(ref, l, r); });
        same_meters();
        EXPECT_EQ(c.differ, 0u);
    }
}

}  // namespace
}  // namespace quelvor
