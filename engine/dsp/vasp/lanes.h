#pragma once
// Four frames of a control block as the lanes of one vector, for the voice's
// per-frame sums and gain ramps: every lane does the one-frame arithmetic.
#include <algorithm>
#include <cstddef>
#include <cstring>

namespace quelvor {

typedef float vasp_v4 __attribute__((vector_size(16)));

inline vasp_v4 vasp_load4(const float* p) noexcept {
    vasp_v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void vasp_store4(float* p, vasp_v4 v) noexcept { std::memcpy(p, &v, sizeof v); }
// |x| of every lane (the sign bit cleared, as std::fabs does).
inline vasp_v4 vasp_abs4(vasp_v4 x) noexcept {
    typedef unsigned vasp_u4 __attribute__((vector_size(16)));
    vasp_u4 u;
    std::memcpy(&u, &x, sizeof u);
    u &= 0x7FFFFFFFu;
    std::memcpy(&x, &u, sizeof u);
    return x;
}
// static_cast<float>(i + 1) .. (i + 4), the ramp position of frames i .. i + 3
// (exact: a block holds at most 64 frames).
inline vasp_v4 vasp_ramp_t4(std::size_t i) noexcept {
    return static_cast<float>(i) + vasp_v4{1.0f, 2.0f, 3.0f, 4.0f};
}

// 1 / n: a whole 16-frame control block's without the division (1/16 is
// exact, so a product with it is the quotient by 16 to the bit).
inline float vasp_inv_n(std::size_t n) noexcept { return n == 16 ? 0.0625f : 1.0f / static_cast<float>(n); }

// Zeroes n frames; a whole 16-frame control block as four stores in place of
// a call (the buses and sums of every voice block are cleared this way).
inline void vasp_zero(float* p, std::size_t n) noexcept {
    if (n == 16)
        std::memset(p, 0, 16 * sizeof(float));
    else
        std::fill_n(p, n, 0.0f);
}

}  // namespace quelvor
