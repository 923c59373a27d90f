// The widest vector instructions this processor runs, for kernels built in
// several widths and chosen once when the library loads. Safe in a static
// initializer: it runs the compiler's CPU detection itself, which may not
// have run yet at that point.
#pragma once

// Code between QUELVOR_TARGET_BEGIN("avx2") and QUELVOR_TARGET_END is built
// for those instructions, to be called only where widest_vector_isa (or
// has_avx2_and_fma) says the processor has them. GCC and clang spell it apart.
#define QUELVOR_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define QUELVOR_TARGET_BEGIN(isa) QUELVOR_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define QUELVOR_TARGET_END QUELVOR_PRAGMA(clang attribute pop)
#else
#define QUELVOR_TARGET_BEGIN(isa) QUELVOR_PRAGMA(GCC push_options) QUELVOR_PRAGMA(GCC target(isa))
#define QUELVOR_TARGET_END QUELVOR_PRAGMA(GCC pop_options)
#endif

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
