#pragma once
// The kit bus's drive: each channel 4x oversampled (a zero stuffed after
// every frame three times, the oversampler's 12th-order low-pass either side)
// through tanh(k x) / k. Both channels' chains, and the decimation of one
// stretch with the interpolation of the next, run side by side.
// [audio-thread] No allocation, no lock.
#include <cstddef>

#include "services/filters/biquad.h"

namespace quelvor {

// `n` frames of each channel in place; `scratch` holds 8 * n floats. The
// same bits as one sub-sample at a time through both chains.
void bus_drive_4x(Oversampler (&os)[2], float* left, float* right, std::size_t n, float k, float* scratch) noexcept;
// The same on the baseline target's registers whatever the machine: tests
// compare the wider build with it.
void bus_drive_4x_baseline(Oversampler (&os)[2], float* left, float* right, std::size_t n, float k,
                           float* scratch) noexcept;

}  // namespace quelvor
