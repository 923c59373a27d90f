// The wide build must keep the scalar rounding: no fused multiply-adds.
#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC optimize("fp-contract=off")
#endif

#include "dsp/vasp/voice_mix.h"

#include <cstring>

namespace quelvor {

namespace wide4 {
constexpr std::size_t W = 4;
typedef float F __attribute__((vector_size(16)));
#include "dsp/vasp/voice_mix_kernel.inc"
}  // namespace wide4

QUELVOR_TARGET_BEGIN("avx2")
namespace wide8 {
constexpr std::size_t W = 8;
typedef float F __attribute__((vector_size(32)));
#include "dsp/vasp/voice_mix_kernel.inc"
}  // namespace wide8
void vasp_add_ramped_avx2(const VaspRampedAdd& a, std::size_t n) noexcept { wide8::add_ramped(a, n); }
void vasp_amp_mix_avx2(const VaspAmpMix& m, std::size_t n) noexcept { wide8::amp_mix(m, n); }
QUELVOR_TARGET_END

void vasp_add_ramped_baseline(const VaspRampedAdd& a, std::size_t n) noexcept { wide4::add_ramped(a, n); }
void vasp_amp_mix_baseline(const VaspAmpMix& m, std::size_t n) noexcept { wide4::amp_mix(m, n); }

namespace {

const VectorIsa k_isa = widest_vector_isa() == VectorIsa::baseline ? VectorIsa::baseline : VectorIsa::avx2;
// The baseline build until this file's initializers have run, so even a
// static initializer elsewhere finds a kernel.
auto k_add_ramped = vasp_add_ramped_baseline;
auto k_amp_mix = vasp_amp_mix_baseline;
[[maybe_unused]] const bool k_chosen =
    (k_isa == VectorIsa::avx2 ? (k_add_ramped = vasp_add_ramped_avx2, k_amp_mix = vasp_amp_mix_avx2, true) : true);

}  // namespace

VectorIsa vasp_mix_isa() noexcept { return k_isa; }

void vasp_add_ramped(const VaspRampedAdd& a, std::size_t n) noexcept { k_add_ramped(a, n); }
void vasp_amp_mix(const VaspAmpMix& m, std::size_t n) noexcept { k_amp_mix(m, n); }

void vasp_add_into(float* to, const float* from, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) wide4::store(to + i, wide4::load(to + i) + wide4::load(from + i));
    for (; i < n; ++i) to[i] += from[i];
}

}  // namespace quelvor
