/*
 * Sets up and sizes the suppressor's state and derives the tables that the frame processing reads.
 * A change of sample rate picks the frame length, allocates the buffers, then computes the time
 * coefficients, the per-bin tables and the meter bands before clearing the history. Parameter
 * changes reuse the two derivation functions without allocating. The buffers must have been sized
 * before the bin tables are filled or audio is processed.
 */
#include <algorithm>
#include <cmath>

#include "catalogue/catalogue.h"
#include "dsp/common/state_builtin.h"
#include "dsp/resonance/resonance.h"

namespace quelvor {

// The smoothers step once per hop, so times are converted to frames. At 48000 Hz and a hop of 256
// there are 187.5 frames per second: a 5 ms attack lasts 0.94 frames and gives about 0.66, a 120
// ms release lasts 22.5 frames and gives about 0.043. The 0.1 ms floor keeps the divisor above
// zero.
void resonance_time_coefficients(ResonanceState& s) noexcept {
    const float frames_per_second = s.sample_rate / static_cast<float>(std::max<std::size_t>(s.hop, 1));
    auto coef = [&](float seconds) { return 1.0f - std::exp(-1.0f / (seconds * frames_per_second)); };
    s.attack_coef = coef(std::max(0.1f, s.attack_ms) * 0.001f);
    s.release_coef = coef(std::max(0.1f, s.release_ms) * 0.001f);
    s.power_coef = coef(0.04f);
}

namespace {

float smoothstep(float t) noexcept { return (3.0f - 2.0f * t) * t * t; }

std::uint16_t bin_at(float hz, float rate, std::size_t n, std::size_t top) noexcept {
    const float b = std::round(hz * static_cast<float>(n) / rate);
    return static_cast<std::uint16_t>(std::min<float>(std::max(b, 0.0f), static_cast<float>(top)));
}

}  // namespace

// The focus is 1 between the bounds and fades to 0 over a third of an octave outside them, so a
// low bound of 200 Hz fades out at about 159 Hz. Swapped bounds are sorted first. Notch half-width
// grows with the bin number: sharpness 0.6 gives a factor of about 0.102, so bin 64 reaches 7 bins
// to either side.
void resonance_update_bin_tables(ResonanceState& s) noexcept {
    const float lo = std::min(s.low_hz, s.high_hz), hi = std::max(s.low_hz, s.high_hz);
    const float e = std::exp2((1.0f - s.sharpness) * 0.3f + 0.02f) - 1.0f;
    const float third = std::log(2.0f) / 3.0f;
    const std::size_t top = s.frame_len / 2;
    for (std::size_t k = 0; k <= top; ++k) {
        // The 1 Hz floor keeps bin 0 out of the logarithm of zero.
        const float f = std::max(1.0f, s.sample_rate * static_cast<float>(k) / static_cast<float>(s.frame_len));
        const float c_lo = std::clamp(std::log(f / lo) / third + 1.0f, 0.0f, 1.0f);
        const float c_hi = std::clamp(1.0f - std::log(f / hi) / third, 0.0f, 1.0f);
        s.focus[k] = std::min(smoothstep(c_lo), smoothstep(c_hi));
        s.notch_width[k] = static_cast<std::uint16_t>(std::clamp(std::round(static_cast<float>(k) * e), 1.0f, 160.0f));
    }
}

ResonanceState new_resonance_state() {
    ResonanceState s;
    s.taps = new_meter_taps(0, 3);
    // Must come before the parameters, which may rebuild bin tables in vectors sized here, and
    // after the taps, whose record it writes to.
    resonance_set_sample_rate(s, 48000.0f);
    resonance_apply_params(s, default_param_map("resonance"));
    return s;
}

void resonance_set_sample_rate(ResonanceState& s, float rate) {
    s.sample_rate = rate;
    const std::size_t n = rate > 60000.0f ? 2048 : 1024;
    s.frame_len = n;
    s.hop = n / 4;
    const std::size_t bins = n / 2 + 1;
    s.fft = std::make_unique<ComplexFft>(n);
    s.frame.assign(n, Complex{});
    s.window.assign(n, 0.0f);
    fill_periodic_hann(s.window);
    for (auto* v : {&s.in_a, &s.in_b, &s.out_a, &s.out_b, &s.acc_a, &s.acc_b}) v->assign(n, 0.0f);
    for (auto* v : {&s.level_db, &s.smooth_db, &s.envelope_db, &s.want_db, &s.spread_db, &s.cut_a, &s.cut_b})
        v->assign(bins, 0.0f);
    // The tiny floor keeps the later log10 finite, at -240 dB for silence.
    s.power_a.assign(bins, 1e-24f);
    s.power_b.assign(bins, 1e-24f);
    s.focus.assign(bins, 1.0f);
    // One entry more than there are bins, because a mean up to bin hi reads entry hi + 1.
    s.prefix.assign(bins + 1, 0.0);
    s.notch_width.assign(bins, 1);
    s.smooth_width.resize(bins);
    for (std::size_t k = 0; k < bins; ++k)
        s.smooth_width[k] =
            static_cast<std::uint16_t>(std::clamp(std::round(static_cast<float>(k) * 0.41421354f), 4.0f, 400.0f));

    const float nyq = rate / 2.0f;
    // Splits 20 Hz to Nyquist into 128 logarithmic meter bands, with edges half a step to either
    // side of the centre. Low bands can be narrower than a bin; the max keeps one bin in them,
    // which neighbours may share.
    for (std::size_t i = 0; i < 128; ++i) {
        const float fi = static_cast<float>(i);
        const float f_lo = 20.0f * std::pow(nyq / 20.0f, std::max(fi - 0.5f, 0.0f) / 127.0f);
        const float f_hi = 20.0f * std::pow(nyq / 20.0f, std::min(fi + 0.5f, 127.0f) / 127.0f);
        const std::uint16_t lo = bin_at(f_lo, rate, n, bins - 1);
        s.bands[i] = {lo, std::max(lo, bin_at(f_hi, rate, n, bins - 1))};
    }

    s.taps.record->point_rate.store(rate / static_cast<float>(s.hop), std::memory_order_relaxed);
    s.taps.record->sample_rate.store(rate, std::memory_order_relaxed);
    s.taps.set_readout(1, rate / 2.0f);
    s.taps.set_readout(2, static_cast<float>(n));
    s.gain_coef = 1.0f - std::exp(-1.0f / std::max(1.0f, 0.02f * rate));
    resonance_time_coefficients(s);
    resonance_update_bin_tables(s);
    resonance_reset(s);
}

void resonance_reset(ResonanceState& s) noexcept {
    for (auto* v : {&s.in_a, &s.in_b, &s.out_a, &s.out_b, &s.acc_a, &s.acc_b, &s.cut_a, &s.cut_b})
        std::fill(v->begin(), v->end(), 0.0f);
    std::fill(s.power_a.begin(), s.power_a.end(), 1e-24f);
    std::fill(s.power_b.begin(), s.power_b.end(), 1e-24f);
    // Writing starts in the last hop of the frame, so the first frame runs after one hop, with
    // silence before it.
    s.pos = s.frame_len - s.hop;
    s.gain_now = s.out_gain;
}

std::uint32_t resonance_latency(const ResonanceState& s) noexcept { return static_cast<std::uint32_t>(s.frame_len); }

BuiltinPtr new_resonance() {
    return box_state<ResonanceState, resonance_set_sample_rate, resonance_apply_params, resonance_process, resonance_reset,
                     resonance_latency>(new_resonance_state());
}

}  // namespace quelvor
