#pragma once
// The per-frame sums of a voice block: a source added into a bus pair under
// a gain ramp, and the amp stage mixing the buses into the outputs. Built for
// the baseline target (four frames a vector) and for AVX2 (eight), chosen at
// load; every lane does the one-frame arithmetic, so both give the same bits.
// [audio-thread] no allocation.
#include <cstddef>

#include "services/math/vector_isa.h"

namespace quelvor {

// to[i] += from[i] * (g0 + dg * (i + 1)) on both channels, frames 0 .. n - 1.
struct VaspRampedAdd {
    float* to_l;
    float* to_r;
    const float* from_l;
    const float* from_r;
    float l0, dl, r0, dr;
};
void vasp_add_ramped(const VaspRampedAdd& a, std::size_t n) noexcept;

// The amp stage of one voice block: with g = g0 + dg * (i + 1),
//   main += (w1 * bus[0] + w2 * bus[1] + bus[2]) * g,  dry += bus[3] * g
// per channel; bus[k] is bus k's left and right channel. With
// second_adds_first bus[1] stands for bus[1] + bus[0] (the serial routing's
// sum, when no second filter comes between).
struct VaspAmpMix {
    const float* bus[4][2];
    float w1, w2, g0, dg;
    bool second_adds_first;
    float* main_l;
    float* main_r;
    float* dry_l;
    float* dry_r;
};
void vasp_amp_mix(const VaspAmpMix& m, std::size_t n) noexcept;

// to[i] += from[i], frames 0 .. n - 1.
void vasp_add_into(float* to, const float* from, std::size_t n) noexcept;

// The builds, for tests: the one chosen at load is one of these.
void vasp_add_ramped_baseline(const VaspRampedAdd& a, std::size_t n) noexcept;
void vasp_add_ramped_avx2(const VaspRampedAdd& a, std::size_t n) noexcept;
void vasp_amp_mix_baseline(const VaspAmpMix& m, std::size_t n) noexcept;
void vasp_amp_mix_avx2(const VaspAmpMix& m, std::size_t n) noexcept;
VectorIsa vasp_mix_isa() noexcept;

}  // namespace quelvor
