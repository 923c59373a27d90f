#pragma once
// Second-order sections after the audio-EQ cookbook, and the 1x-4x
// oversampler that nonlinear stages run in. 32-bit floats, no allocation.
// [thread-safe] design_biquad is pure; sections and oversamplers belong to
// one processing thread.
#include <cstddef>
#include <cstdint>

namespace quelvor {

enum class BiquadKind : std::uint8_t { LowPass = 0, HighPass = 1, Peak = 2, LowShelf = 3, HighShelf = 4, BandPass = 5 };

struct BiquadCoefficients {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;  // divided by a0
};

// Transposed direct form II.
struct BiquadSection {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    float process(float x) noexcept {
        float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    void set(const BiquadCoefficients& c) noexcept {
        b0 = c.b0; b1 = c.b1; b2 = c.b2; a1 = c.a1; a2 = c.a2;
    }
    void clear() noexcept { z1 = z2 = 0.0f; }
};

// The frequency is clamped to [10 Hz, 0.49 x rate]; a Q below 0.05 (or NaN)
// counts as 0.05; the gain matters for Peak and the shelves.
BiquadCoefficients design_biquad(BiquadKind kind, float sample_rate, float frequency, float q, float gain_db) noexcept;

struct Oversampler {
    std::uint32_t factor = 0;      // 0 until prepared, then 1 to 4
    BiquadSection interpolation[6];
    BiquadSection decimation[6];
    float sample_rate = 0.0f;
};

// Sets the factor (0 counts as 1, above 4 as 4) and designs both chains as a
// 12th-order Butterworth low-pass; unchanged factor and rate keep the states.
void oversampler_prepare(Oversampler& os, float sample_rate, std::uint32_t factor) noexcept;

// One sub-sample of the interpolation chain; `stuffed` marks an inserted zero.
float oversampler_filter_sample(Oversampler& os, float x, bool stuffed) noexcept;

// One sub-sample through the decimation chain (the caller keeps one of each
// `factor` outputs).
float oversampler_decimate_sample(Oversampler& os, float x) noexcept;

// `count` samples through a chain of six sections, in place: the same bits as
// running each sample through the sections in turn, but with the six
// sections working on six successive samples at once (sample n in section 0
// while n-1 is in section 1, ...), so the chain is not one long dependency.
void run_six_sections(BiquadSection (&chain)[6], float* samples, std::size_t count) noexcept;
// Two chains of the same length at once (the two channels of a stereo stage).
void run_six_sections(BiquadSection (&a)[6], float* samples_a, BiquadSection (&b)[6], float* samples_b,
                      std::size_t count) noexcept;
// Any number of chains, each over its own run of `count` samples (four at a
// time side by side, so a stage's channels and its later chains overlap).
void run_six_sections(BiquadSection (*const chains[])[6], float* const samples[], std::size_t chain_count,
                      std::size_t count) noexcept;
// The same on the baseline target's registers whatever the machine: tests
// compare the wider build with it.
void run_six_sections_baseline(BiquadSection (*const chains[])[6], float* const samples[], std::size_t chain_count,
                               std::size_t count) noexcept;

}  // namespace quelvor
