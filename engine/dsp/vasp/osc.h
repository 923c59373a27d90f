#pragma once
// The voice's sound sources: wavetable oscillators with unison and warps, the
// sub oscillator and the noise. [audio-thread] no allocation.
#include <cstddef>
#include <cstdint>

#include "dsp/vasp/voice.h"
#include "dsp/vasp/wavetable.h"

namespace quelvor {

// Four stereo buses of one control block: filter 1, filter 2, direct, dry.
struct VoiceBuses {
    float s[4][2][vasp_max_block];
};

std::uint32_t phase_increment(float freq, float sample_rate) noexcept;
// First level whose highest harmonic stays below half the rate at x cycles per sample.
std::size_t table_level(double cycles_per_sample) noexcept;
// Interpolated read of a 2049-sample cycle at a 32-bit phase.
inline float read_cycle(const float* s, std::uint32_t phase) noexcept {
    std::uint32_t i = phase >> 21;
    float fr = static_cast<float>(phase & 0x1FFFFFu) * (1.0f / 2097152.0f);
    return s[i] + (s[i + 1] - s[i]) * fr;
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
