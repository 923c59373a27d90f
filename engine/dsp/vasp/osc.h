#pragma once
// The voice's sound sources: wavetable oscillators with unison and warps, the
// sub oscillator and the noise. [audio-thread] no allocation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/vasp/voice.h"
#include "dsp/vasp/wavetable.h"

namespace quelvor {

// Four stereo buses of one control block: filter 1, filter 2, direct, dry.
struct VoiceBuses {
    float s[4][2][vasp_max_block];
};

// The 32-bit phase step of a frequency (at most 0.49 cycles per sample).
inline std::uint32_t phase_increment(float freq, float sample_rate) noexcept {
    double x = std::min(static_cast<double>(freq) / static_cast<double>(sample_rate), 0.49) * 4294967296.0;
    if (!(x > 0.0)) return 0;
    if (x > 4294967295.0) x = 4294967295.0;
    return static_cast<std::uint32_t>(x);
}
// phase_increment of count frequencies, two at a time: each lane does its
// arithmetic (the step stays below 2^31, so a signed conversion truncates it
// the same way), so the steps are the same.
inline void phase_increments(const float* freq, std::size_t count, float sample_rate, std::uint32_t* out) noexcept {
    typedef double v2d __attribute__((vector_size(16)));
    typedef std::int32_t v2i __attribute__((vector_size(8)));
    const v2d rate = v2d{} + static_cast<double>(sample_rate);
    const v2d most = v2d{} + 0.49;
    std::size_t j = 0;
    for (; j + 2 <= count; j += 2) {
        v2d x = v2d{static_cast<double>(freq[j]), static_cast<double>(freq[j + 1])} / rate;
        x = most < x ? most : x;  // std::min(x, 0.49), NaN kept
        x *= 4294967296.0;
        x = x > 0.0 ? x : v2d{};  // 0 for NaN and steps at or below 0
        const v2i t = __builtin_convertvector(x, v2i);
        out[j] = static_cast<std::uint32_t>(t[0]);
        out[j + 1] = static_cast<std::uint32_t>(t[1]);
    }
    for (; j < count; ++j) out[j] = phase_increment(freq[j], sample_rate);
}
// First level whose highest harmonic stays below half the rate at x cycles per sample.
std::size_t table_level(double cycles_per_sample) noexcept;
// Interpolated read of a 2049-sample cycle at a 32-bit phase.
inline float read_cycle(const float* s, std::uint32_t phase) noexcept {
    std::uint32_t i = phase >> 21;
    float fr = static_cast<float>(phase & 0x1FFFFFu) * (1.0f / 2097152.0f);
    return s[i] + (s[i + 1] - s[i]) * fr;
}

// A warp mode with the constants of its amount.
struct WarpShape {
    int mode = 0;  // 1 sync .. 9 quantize; 0, 7 and others read plainly
    float amount = 0.0f;
    float bend_exp = 1.0f, pwm_div = 1.0f, pd_k = 0.5f, q_steps = 256.0f, fm_depth = 0.0f, sync_mul = 1.0f,
          sync_soft = 0.0f;
};
WarpShape make_warp(int mode, float amount) noexcept;

inline float frac_up(float x) noexcept { return x - std::floor(x); }

// Table position 0..2048 that a warped oscillator reads at phase p (0..1),
// with m the modulator sample; `gain` is the sync mode's edge softening.
inline float warp_position(const WarpShape& w, float p, float m, float& gain) noexcept {
    gain = 1.0f;
    const float a = w.amount;
    switch (w.mode) {
        case 1: {
            float edge = std::min(std::min(24.0f * p, 24.0f * (1.0f - p)), 1.0f);
            gain = 1.0f - (1.0f - edge) * w.sync_soft;
            return frac_up(p * w.sync_mul) * 2048.0f;
        }
        case 2: return std::pow(p, w.bend_exp) * 2048.0f;
        case 3: return (1.0f - std::pow(1.0f - p, w.bend_exp)) * 2048.0f;
        case 4: return std::min(p * w.pwm_div, 1.0f) * 2048.0f;
        case 5: return (p < 0.5f ? (1.0f + a) * p : (1.0f - 3.0f * a) * p + 2.0f * a) * 2048.0f;
        case 6: return frac_up(m * w.fm_depth + p) * 2048.0f;
        case 8:
            return (p < w.pd_k ? 0.5f * p / w.pd_k : 0.5f + 0.5f * (p - w.pd_k) / (1.0f - w.pd_k)) * 2048.0f;
        case 9: return std::floor(p * w.q_steps) / w.q_steps * 2048.0f;
        default: return p * 2048.0f;
    }
}

// Unison spread of copy j of n (both 0-based counts as the oscillator reads them).
float unison_spread(std::size_t j, std::size_t n) noexcept;
// Gains (left, right) of every copy of a stack, before level and pan.
void unison_gains(std::size_t n, float blend, float width, float* spread, float* gain_l, float* gain_r) noexcept;

struct OscFrame {
    float freq[3];  // oscillators 1-3
    float sub_freq;
    const float* mod_signal[4];  // pre-rendered modulators (null when not needed)
};

// Renders the cycle-reading signal of each flagged modulator source.
void render_modulators(VaspVoice& v, const VaspEngine& e, OscFrame& f, float (*storage)[vasp_max_block],
                       std::size_t n) noexcept;
void render_oscillator(VaspVoice& v, const VaspEngine& e, int k, const OscFrame& f, VoiceBuses& b,
                       std::size_t n) noexcept;
void render_sub(VaspVoice& v, const VaspEngine& e, const OscFrame& f, VoiceBuses& b, std::size_t n) noexcept;
void advance_sub(VaspVoice& v, const VaspEngine& e, const OscFrame& f, std::size_t n) noexcept;
void render_noise(VaspVoice& v, const VaspEngine& e, VoiceBuses& b, std::size_t n) noexcept;

}  // namespace quelvor
