#pragma once
// Offline loudness of stereo audio after ITU-R BS.1770: K-weighting, gated
// integrated loudness, short-term maximum, loudness range and an estimated
// true peak. Filtering runs in 32-bit floats, energies in 64-bit.
//
// [thread-safe] Pure functions; they allocate and are not for the audio thread.
#include <array>
#include <span>
#include <vector>

#include "services/filters/biquad.h"

namespace quelvor {

struct LoudnessMeasurement {
    double integrated_lufs = -120.0;
    double loudness_range_lu = 0.0;
    double short_term_max_lufs = -120.0;  // never below integrated_lufs
};

// The high shelf, then the high-pass, states zero.
std::array<BiquadSection, 2> k_weighting_filters(float sample_rate) noexcept;

std::vector<float> k_weight_channel(std::span<const float> channel, float sample_rate);

// Loudness of a mean-square energy summed over both channels.
double lufs_of_energy(double energy) noexcept;

// The left channel's length sets the frames analysed; the right must be at
// least as long.
LoudnessMeasurement measure_loudness(std::span<const float> left, std::span<const float> right, float sample_rate);

// Largest inter-sample magnitude by Catmull-Rom interpolation at quarter
// steps, linear (1.0 = full scale).
float true_peak(std::span<const float> channel) noexcept;

}  // namespace quelvor
