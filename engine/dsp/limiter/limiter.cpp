/*
 * Builds, sizes and clears the state of a look-ahead limiter and its loudness and peak meters,
 * then boxes it as a built-in. limiter_prepare sizes the buffers from the sample rate and may
 * allocate; limiter_reset only refills them at their current size.
 */
#include "dsp/limiter/limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/common/state_builtin.h"
#include "services/loudness/loudness.h"

namespace quelvor {

void limiter_true_peak_taps(float (&taps)[4][12]) noexcept {
    constexpr float pi = 3.14159265358979323846f;
    for (int p = 0; p < 4; ++p) {
        float sum = 0.0f;
        for (int k = 0; k < 12; ++k) {
            auto x = static_cast<float>(p + 4 * k);
            // A 48-point windowed sinc is dealt out over four phases: p = 1, k = 3 is point 13, at
            // t = -2.625.
            float t = (x - 23.5f) * 0.25f;
            float s = std::fabs(t) < 0.000001f ? 1.0f : std::sin(pi * t) / (pi * t);
            float w = 0.5f - 0.5f * std::cos((x + 0.5f) * 2.0f * pi / 48.0f);
            taps[p][k] = w * s;
            sum += taps[p][k];
        }
        // Scaling each phase to sum to 1 keeps a constant signal at its own level in all four
        // phases.
        for (int k = 0; k < 12; ++k) taps[p][k] /= sum;
    }
}

namespace {

void inter_sample_taps(float (&taps)[3][12]) noexcept {
    constexpr double pi = 3.14159265358979323846;
    // The centres lie a quarter, half and three quarters of the way between taps 5 and 6. x is
    // therefore never 0, so the sinc needs no special case.
    const double centres[3] = {5.25, 5.5, 5.75};
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 12; ++k) {
            double x = k - centres[j];
            double sinc = std::sin(pi * x) / (pi * x);
            taps[j][k] = static_cast<float>(sinc * (0.5 + 0.5 * std::cos(pi * x / 6.5)));
        }
}

void clear_meters(LimiterState& s) noexcept {
    for (auto& ch : s.loudness)
        for (BiquadSection& b : ch) b.clear();
    std::memset(s.tp_history, 0, sizeof s.tp_history);
    s.tp_pos = 0;
    std::memset(s.block_energy, 0, sizeof s.block_energy);
    s.block_pos = s.block_count = 0;
    s.energy_acc = 0.0;
    s.energy_frames = 0;
    s.momentary_lufs = s.short_term_lufs = -120.0f;
}

void size_lookahead(LimiterState& s) {
    s.delay_left.assign(s.lookahead, 0.0f);
    s.delay_right.assign(s.lookahead, 0.0f);
    s.need_ring.assign(s.lookahead, 1.0f);
    s.scratch.assign(limiter_scratch_size(s.lookahead), 0.0f);
}

}  // namespace

LimiterState new_limiter_state() {
    LimiterState s;
    s.taps = new_meter_taps(3, 0);
    limiter_true_peak_taps(s.tp_taps);
    inter_sample_taps(s.isp_taps);
    size_lookahead(s);
    return s;
}

void limiter_prepare(LimiterState& s, float sample_rate) {
    s.sample_rate = sample_rate;
    float la = 0.005f * sample_rate;
    // The negated test also catches NaN. Limiting before the cast matters because converting an
    // out-of-range float to an integer is undefined; 48 kHz gives 240 frames.
    if (!(la > 0.0f))
        s.lookahead = 0;
    else if (la >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
        s.lookahead = std::numeric_limits<std::uint32_t>::max();
    else
        s.lookahead = static_cast<std::uint32_t>(la);
    size_lookahead(s);
    std::memset(s.isp_history, 0, sizeof s.isp_history);
    s.write_pos = 0;
    s.gain = 1.0f;
    s.taps.set_rate(sample_rate);
    std::array<BiquadSection, 2> k = k_weighting_filters(sample_rate);
    for (auto& ch : s.loudness) {
        ch[0] = k[0];
        ch[1] = k[1];
    }
    float bf = 0.1f * sample_rate;
    // A block is 100 ms, 4800 frames at 48 kHz; the 4.0e9 cap keeps the cast within 32 bits.
    s.block_frames = bf > 0.0f ? static_cast<std::uint32_t>(std::min(bf, 4.0e9f)) : 0;
    clear_meters(s);
}

void limiter_reset(LimiterState& s) noexcept {
    std::fill(s.delay_left.begin(), s.delay_left.end(), 0.0f);
    std::fill(s.delay_right.begin(), s.delay_right.end(), 0.0f);
    std::fill(s.need_ring.begin(), s.need_ring.end(), 1.0f);
    s.gain = 1.0f;
    s.write_pos = 0;
    clear_meters(s);
    s.tp_display = s.tp_max = 0.0f;
}

BuiltinPtr new_limiter() {
    return box_state<LimiterState, limiter_prepare, limiter_apply_params, limiter_process, limiter_reset,
                     limiter_latency>(new_limiter_state());
}

}  // namespace quelvor
