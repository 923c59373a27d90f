#pragma once
// sin, tan and exp2 of four floats at a time, for effects that need them at
// every frame. Each works in double precision on a reduced range and rounds
// once to float at the end, so the result is the correctly rounded value in
// all but the rarest cases (libm's float functions are within one unit in the
// last place of it), at a fraction of the cost of four calls. Plain multiplies and adds on the
// baseline target, so every machine gets the same bits.
// [any-thread] Pure functions.
#include <cstdint>

#include "dsp/common/biquad_lanes.h"

namespace quelvor {

// Four 32-bit integers, the masks and whole parts of lanes4.
typedef std::int32_t int_lanes4 __attribute__((vector_size(16)));

// Two doubles per vector: the register width of the baseline target.
typedef double dlanes2 __attribute__((vector_size(16)));
typedef std::int64_t dmask2 __attribute__((vector_size(16)));

namespace lane_math_detail {

constexpr double magic = 6755399441055744.0;  // 1.5 * 2^52

// Round to nearest (ties to even) for |x| < 2^51.
inline dlanes2 round_nearest(dlanes2 x) noexcept { return (x + magic) - magic; }

// Lanes where the integer-valued n is odd.
inline dmask2 odd(dlanes2 n) noexcept { return n != 2.0 * round_nearest(0.5 * n); }

// x - n p with n the nearest whole number of p, p given in two parts (the
// first short enough that n times it is exact).
inline dlanes2 reduce(dlanes2 x, double inverse, double hi, double lo, dlanes2& n) noexcept {
    n = round_nearest(x * inverse);
    return (x - n * hi) - n * lo;
}

// Taylor series on |r| <= pi/2: truncation below 5e-14 relative.
inline dlanes2 sin_poly(dlanes2 r) noexcept {
    const dlanes2 z = r * r;
    dlanes2 s = z * 2.8114572543455206e-15 - 7.6471637318198164e-13;
    s = s * z + 1.6059043836821615e-10;
    s = s * z - 2.5052108385441720e-08;
    s = s * z + 2.7557319223985893e-06;
    s = s * z - 1.9841269841269841e-04;
    s = s * z + 8.3333333333333333e-03;
    s = s * z - 1.6666666666666667e-01;
    return r + r * z * s;
}

// Taylor series on |r| <= pi/4: truncation below 1e-15.
inline dlanes2 cos_poly(dlanes2 r) noexcept {
    const dlanes2 z = r * r;
    dlanes2 c = z * 1.1470745597729725e-11 - 2.0876756987868099e-09;
    c = c * z + 2.7557319223985891e-07;
    c = c * z - 2.4801587301587302e-05;
    c = c * z + 1.3888888888888889e-03;
    c = c * z - 4.1666666666666667e-02;
    c = c * z + 0.5;
    return 1.0 - z * c;
}

}  // namespace lane_math_detail

// A float function of four lanes from a double one of two.
template <class F>
inline lanes4 by_halves(lanes4 x, F f) noexcept {
    const dlanes2 lo = f(__builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), dlanes2));
    const dlanes2 hi = f(__builtin_convertvector(__builtin_shufflevector(x, x, 2, 3), dlanes2));
    typedef float half __attribute__((vector_size(8)));
    const half a = __builtin_convertvector(lo, half), b = __builtin_convertvector(hi, half);
    return __builtin_shufflevector(a, b, 0, 1, 2, 3);
}

// sin(x) for |x| < 2^20: sin(r + n pi) = (-1)^n sin(r).
inline lanes4 sin_lanes(lanes4 x) noexcept {
    using namespace lane_math_detail;
    return by_halves(x, [](dlanes2 d) {
        dlanes2 n;
        const dlanes2 s = sin_poly(reduce(d, 3.18309886183790671538e-01, 3.14159265346825122833e+00, 1.21542010130123844986e-10, n));
        return odd(n) ? -s : s;
    });
}

// tan(x) for |x| < 2^20, away from the poles: tan(r + n pi/2) is tan(r) for
// even n and -1 / tan(r) for odd n.
inline lanes4 tan_lanes(lanes4 x) noexcept {
    using namespace lane_math_detail;
    return by_halves(x, [](dlanes2 d) {
        dlanes2 n;
        const dlanes2 r = reduce(d, 6.36619772367581382433e-01, 1.57079632673412561417e+00, 6.07710050650619224932e-11, n);
        const dlanes2 s = sin_poly(r), c = cos_poly(r);
        const dmask2 o = odd(n);
        return (o ? -c : s) / (o ? s : c);
    });
}

// 2^v, clamped to the normal range (v in [-126, 127]).
inline lanes4 exp2_lanes(lanes4 v) noexcept {
    using namespace lane_math_detail;
    return by_halves(v, [](dlanes2 x) {
        x = x < -126.0 ? dlanes2{} - 126.0 : x;
        x = x > 127.0 ? dlanes2{} + 127.0 : x;
        const dlanes2 shifted = x + magic;  // n in the low bits of the mantissa
        const dlanes2 n = shifted - magic;
        const dlanes2 r = x - n;  // [-0.5, 0.5], exact
        // Taylor series of e^(r ln 2) to r^11: truncation below 3e-14.
        dlanes2 e = r * 4.4455382718708100e-10 + 7.0549116208011210e-09;
        e = e * r + 1.0178086009239696e-07;
        e = e * r + 1.3215486790144305e-06;
        e = e * r + 1.5252733804059838e-05;
        e = e * r + 1.5403530393381606e-04;
        e = e * r + 1.3333558146428441e-03;
        e = e * r + 9.6181291076284770e-03;
        e = e * r + 5.5504108664821576e-02;
        e = e * r + 2.4022650695910071e-01;
        e = e * r + 6.9314718055994531e-01;
        e = e * r + 1.0;
        dmask2 bits, magic_bits;
        const dlanes2 m = dlanes2{} + magic;
        __builtin_memcpy(&bits, &shifted, sizeof bits);
        __builtin_memcpy(&magic_bits, &m, sizeof bits);
        bits = (bits - magic_bits + 1023) << 52;
        dlanes2 scale;
        __builtin_memcpy(&scale, &bits, sizeof scale);
        return e * scale;
    });
}

}  // namespace quelvor
