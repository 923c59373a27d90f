// The widest vector instructions this processor runs, for kernels built in
// several widths and chosen once when the library loads. Safe in a static
// initializer: it runs the compiler's CPU detection itself, which may not
// have run yet at that point.
#pragma once

namespace quelvor {

enum class VectorIsa { baseline, avx2, avx512f };

inline VectorIsa widest_vector_isa() noexcept {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return VectorIsa::avx512f;
    if (__builtin_cpu_supports("avx2")) return VectorIsa::avx2;
    return VectorIsa::baseline;
}

inline bool has_avx2_and_fma() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace quelvor
