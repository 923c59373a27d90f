#pragma once
// sin, cos, exp, exp2, log2, pow and tanh of floats (tan too, in lanes) whose
// bits are fixed in this code, not by the machine's C library: each library rounds these its
// own way, and a filter designed or a curve bent one unit in the last place
// apart drifts further in feedback, so DSP that must sound the same wherever
// it runs takes these. All but tanh work in double precision and round once
// to float, so each is the correctly rounded value in all but the rarest
// cases (the C libraries' float functions are within an ulp of it); tanh
// follows the classic single-precision algorithm step for step. Plain
// multiplies and adds on the baseline target (no fused multiply-add, which
// would round differently). The two-lane double kernels are shared with the
// four-lane functions of dsp/common/lane_math.h.
// [any-thread] Pure functions.
#include <cmath>
#include <cstdint>

#include "services/math/lanes.h"

namespace quelvor {

namespace fixed_math_detail {

constexpr double magic = 6755399441055744.0;  // 1.5 * 2^52

// The same bits seen as another vector (or scalar) type of their size.
template <class To, class From>
[[gnu::always_inline]] inline To bits_as(From v) noexcept {
    static_assert(sizeof(To) == sizeof(From));
    To i;
    __builtin_memcpy(&i, &v, sizeof i);
    return i;
}
inline dmask2 bits_of(dlanes2 x) noexcept { return bits_as<dmask2>(x); }
inline dlanes2 from_bits(dmask2 b) noexcept { return bits_as<dlanes2>(b); }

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
// x - n pi/2.
inline dlanes2 reduce_half_pi(dlanes2 x, dlanes2& n) noexcept {
    return reduce(x, 6.36619772367581382433e-01, 1.57079632673412561417e+00, 6.07710050650619224932e-11, n);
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

// One value in both lanes (adding it to zeros would lose the sign of -0).
inline dlanes2 both(double d) noexcept { return dlanes2{d, d}; }
// The first lane as a float, rounded once.
inline float to_float(dlanes2 v) noexcept { return static_cast<float>(v[0]); }

}  // namespace fixed_math_detail

// sin(x) for |x| < 2^20: sin(r + n pi) = (-1)^n sin(r).
inline dlanes2 sin_d2(dlanes2 x) noexcept {
    using namespace fixed_math_detail;
    dlanes2 n;
    const dlanes2 s = sin_poly(reduce(x, 3.18309886183790671538e-01, 3.14159265346825122833e+00, 1.21542010130123844986e-10, n));
    return x == 0.0 ? x : odd(n) ? -s : s;  // (-0 keeps its sign)
}

// cos(x) for |x| < 2^20: cos(r + n pi/2) is cos r, -sin r, -cos r, sin r for
// n = 0, 1, 2, 3 (mod 4), |r| <= pi/4.
inline dlanes2 cos_d2(dlanes2 x) noexcept {
    using namespace fixed_math_detail;
    dlanes2 n;
    const dlanes2 r = reduce_half_pi(x, n);
    const dlanes2 v = odd(n) ? sin_poly(r) : cos_poly(r);
    // floor((n + 1) / 2) is odd for n = 1, 2 (mod 4)
    return odd(round_nearest(0.5 * (n + 1.0) - 0.25)) ? -v : v;
}

// tan(x) for |x| < 2^20, away from the poles: tan(r + n pi/2) is tan(r) for
// even n and -1 / tan(r) for odd n.
inline dlanes2 tan_d2(dlanes2 x) noexcept {
    using namespace fixed_math_detail;
    dlanes2 n;
    const dlanes2 r = reduce_half_pi(x, n);
    const dlanes2 s = sin_poly(r), c = cos_poly(r);
    const dmask2 o = odd(n);
    return (o ? -c : s) / (o ? s : c);
}

// 2^x for x in [-1022, 1023]. D is a double vector and M the 64-bit integer
// vector of its width; inlined into its caller, so a caller built for wider
// registers gets it in them.
template <class D, class M>
[[gnu::always_inline]] inline D exp2_dn(D x) noexcept {
    const D shifted = x + fixed_math_detail::magic;  // n in the low bits of the mantissa
    const D n = shifted - fixed_math_detail::magic;
    const D r = x - n;  // [-0.5, 0.5], exact
    // Taylor series of e^(r ln 2) to r^11: truncation below 3e-14.
    D e = r * 4.4455382718708100e-10 + 7.0549116208011210e-09;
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
    using fixed_math_detail::bits_as;
    const M bits = (bits_as<M>(shifted) - bits_as<M>(D{} + fixed_math_detail::magic) + 1023) << 52;
    return e * bits_as<D>(bits);
}
inline dlanes2 exp2_d2(dlanes2 x) noexcept { return exp2_dn<dlanes2, dmask2>(x); }

// log2(x) for positive normal x: x = m 2^k with m in [sqrt(1/2), sqrt(2)),
// log2(m) = 2 atanh(s) / ln 2 with s = (m - 1) / (m + 1).
inline dlanes2 log2_d2(dlanes2 x) noexcept {
    using namespace fixed_math_detail;
    const dmask2 bits = bits_of(x);
    dlanes2 m = from_bits((bits & 0x000fffffffffffff) | 0x3ff0000000000000);
    // (2^52 + the biased exponent) - 2^52 - the bias
    dlanes2 k = (from_bits((bits >> 52) | 0x4330000000000000) - 4503599627370496.0) - 1023.0;
    const dmask2 high = m > 1.4142135623730951;
    m = high ? 0.5 * m : m;
    k = high ? k + 1.0 : k;
    const dlanes2 s = (m - 1.0) / (m + 1.0);  // |s| <= 0.1716, m - 1 exact
    const dlanes2 z = s * s, z2 = z * z, z4 = z2 * z2;
    // s (1 + z/3 + z^2/5 + ...) to z^9 (truncation below 3e-17 relative), the
    // powers paired so that the additions do not wait on one another.
    const dlanes2 p01 = 1.0 + z * (1.0 / 3.0), p23 = 1.0 / 5.0 + z * (1.0 / 7.0);
    const dlanes2 p45 = 1.0 / 9.0 + z * (1.0 / 11.0), p67 = 1.0 / 13.0 + z * (1.0 / 15.0);
    const dlanes2 p89 = 1.0 / 17.0 + z * (1.0 / 19.0);
    const dlanes2 p = (p01 + z2 * p23) + z4 * ((p45 + z2 * p67) + z4 * p89);
    return k + (s * 2.8853900817779268147) * p;  // 2 / ln 2
}

// x^y as 2^(y log2 x) for positive normal x and finite y, the product in
// double.
inline dlanes2 pow_d2(dlanes2 x, dlanes2 y) noexcept {
    dlanes2 t = y * log2_d2(x);
    t = t < -151.0 ? dlanes2{} - 151.0 : t;
    t = t > 129.0 ? dlanes2{} + 129.0 : t;
    return exp2_d2(t);
}

// The float functions, one value at a time.

inline float sin_fixed(float x) noexcept { return fixed_math_detail::to_float(sin_d2(fixed_math_detail::both(x))); }
inline float cos_fixed(float x) noexcept { return fixed_math_detail::to_float(cos_d2(fixed_math_detail::both(x))); }

// 2^x: 0 below -150, infinity from 128 on.
inline float exp2_fixed(float x) noexcept {
    if (!(x == x)) return x;
    const double d = x < -151.0f ? -151.0 : x > 129.0f ? 129.0 : x;
    return fixed_math_detail::to_float(exp2_d2(fixed_math_detail::both(d)));
}

// e^x as 2^(x log2 e), the product in double.
inline float exp_fixed(float x) noexcept {
    if (!(x == x)) return x;
    double d = static_cast<double>(x) * 1.4426950408889634074;
    d = d < -151.0 ? -151.0 : d > 129.0 ? 129.0 : d;
    return fixed_math_detail::to_float(exp2_d2(fixed_math_detail::both(d)));
}

// log2(x): -infinity at 0, NaN below it.
inline float log2_fixed(float x) noexcept {
    if (!(x > 0.0f) || x == __builtin_inff()) return x == 0.0f ? -__builtin_inff() : x < 0.0f ? __builtin_nanf("") : x;
    return fixed_math_detail::to_float(log2_d2(fixed_math_detail::both(x)));
}

// x^y as 2^(y log2 |x|) (pow_d2), with the C library's special cases:
// x^0 = 1^y = 1 (even for NaN), a negative x only to a whole power (odd
// powers keep the sign), 0 and infinity to either sign of power.
inline float pow_fixed(float x, float y) noexcept {
    if (y == 0.0f || x == 1.0f) return 1.0f;
    if (!(x == x) || !(y == y)) return x + y;
    const float ay = std::fabs(y);
    // (from 2^24 on every float is even)
    const bool whole = ay >= 16777216.0f || static_cast<float>(static_cast<std::int32_t>(y)) == y;
    const bool odd = ay < 16777216.0f && whole && (static_cast<std::int32_t>(y) & 1) != 0;
    if (x < 0.0f && !whole && x != -__builtin_inff()) return __builtin_nanf("");
    const float sign = x < 0.0f && odd ? -1.0f : 1.0f;
    const float ax = std::fabs(x);
    if (ay == __builtin_inff()) {
        if (ax == 1.0f) return 1.0f;
        return (ax > 1.0f) == (y > 0.0f) ? __builtin_inff() : 0.0f;
    }
    if (ax == 0.0f || ax == __builtin_inff()) {
        const bool large = (ax == 0.0f) != (y > 0.0f);
        return std::copysign(large ? __builtin_inff() : 0.0f, odd ? x : 1.0f);
    }
    return sign * fixed_math_detail::to_float(pow_d2(fixed_math_detail::both(ax), fixed_math_detail::both(y)));
}

// tanh of the lanes, step for step the classic single-precision algorithm
// (e^(2|x|) - 1 from a reduced argument, a rational correction and the
// scaling by 2^k), every branch worked out in lanes and the right one picked.
// Its results are those of the C library's tanhf here (checked on every
// float), but fixed in this code whatever library the machine has.
// F is a float vector, I and U the signed and unsigned integer vectors of
// its width; inlined into its caller, so a caller built for wider registers
// gets it in them.
// It comes in two halves (tanh_lanes_of is the one after the other) for a
// caller that works the first half of many vectors before the second: the
// long chain of each vector is cut in two, so more of them overlap.
template <class F, class I>
struct TanhHalfway {
    F a, r, c, hxs, e;
    I jx, k;
    bool rare;  // some lane needs the branches of the largest or smallest |x|
};

// The first half: the reduced argument r (c its rounding) and the rational
// correction e of e^r - 1.
template <class F, class I>
[[gnu::always_inline]] inline TanhHalfway<F, I> tanh_first_half(F x) noexcept {
    using fixed_math_detail::bits_as;
    const I jx = bits_as<I>(x);
    const I ix = jx & 0x7fffffff;
    const F ax = bits_as<F>(ix);
    // Lanes of |x| >= 7 or below 2^-25 (and inf and NaN) take branches the
    // others never need: those steps run only when some lane is one of them.
    const I rare_lanes = (ix >= 0x40e00000) | (ix < 0x33000000);
    std::int32_t any_rare = 0;
    for (unsigned q = 0; q < sizeof(I) / sizeof(std::int32_t); ++q) any_rare |= rare_lanes[q];
    const bool rare = any_rare != 0;
    const I big = ix >= 0x3f800000;  // |x| >= 1: e^(2|x|) - 1, else e^(-2|x|) - 1
    const F a = big ? 2.0f * ax : -2.0f * ax;

    // e^a - 1.
    const I ha = bits_as<I>(a) & 0x7fffffff;
    const I negative = a < 0.0f;
    const I reduce = ha > 0x3eb17218;               // |a| > ln2 / 2
    const I one_step = reduce & (ha < 0x3F851592);  // and |a| < 1.5 ln2: k = +-1
    const F ln2_hi = F{} + 6.9313812256e-01f, ln2_lo = F{} + 9.0580006145e-06f;
    const I k_far = __builtin_convertvector(1.4426950216e+00f * a + (negative ? F{} - 0.5f : F{} + 0.5f), I);
    const F t_far = __builtin_convertvector(k_far, F);
    const F hi = one_step ? (negative ? a + ln2_hi : a - ln2_hi) : a - t_far * ln2_hi;
    const F lo = one_step ? (negative ? -ln2_lo : ln2_lo) : t_far * ln2_lo;
    const I k = reduce ? (one_step ? (negative ? I{} - 1 : I{} + 1) : k_far) : I{};
    const F r = reduce ? hi - lo : a;
    const F c = reduce ? (hi - r) - lo : F{};
    const F hfx = 0.5f * r;
    const F hxs = r * hfx;
    const F r1 =
        1.0f + hxs * (-3.3333335072e-02f +
                      hxs * (1.5873016091e-03f + hxs * (-7.9365076090e-05f + hxs * (4.0082177293e-06f + hxs * -2.0109921195e-07f))));
    const F t = 3.0f - r1 * hfx;
    const F e = hxs * ((r1 - t) / (6.0f - r * t));
    return {a, r, c, hxs, e, jx, k, rare};
}

// The second half: e^a - 1 from the branch each lane needs, then tanh.
template <class F, class I, class U>
[[gnu::always_inline]] inline F tanh_second_half(const TanhHalfway<F, I>& h) noexcept {
    using fixed_math_detail::bits_as;
    // The exponent arithmetic on bit patterns wraps: it is done in unsigned
    // lanes (U), where wrapping is defined and gives the same bits.
    const F a = h.a, r = h.r, c = h.c, hxs = h.hxs, e = h.e;
    const I jx = h.jx, k = h.k;
    const bool rare = h.rare;
    const F x = bits_as<F>(jx);
    const I ix = jx & 0x7fffffff;
    const I big = ix >= 0x3f800000;
    const I ha = bits_as<I>(a) & 0x7fffffff;
    const F e2 = (r * (e - c) - c) - hxs;
    const U k23 = __builtin_convertvector(k, U) << 23;
    const U two_to_minus_k = (0x7fu - __builtin_convertvector(k, U)) << 23;
    const F at_0 = r - (r * e - hxs);
    const F at_m1 = 0.5f * (r - e2) - 0.5f;
    const F at_wide = bits_as<F>(bits_as<U>(1.0f - (e2 - r)) + k23) - 1.0f;
    const F at_near = bits_as<F>(bits_as<U>((1.0f - bits_as<F>(two_to_minus_k)) - (e2 - r)) + k23);
    F em1 = at_near;
    if (rare) {
        const F at_mid = bits_as<F>(bits_as<U>((r - (e2 + bits_as<F>(two_to_minus_k))) + 1.0f) + k23);
        em1 = k >= 23 ? at_mid : at_near;  // |x| of 7.9 up
    }
    em1 = ((k <= -2) | (k > 56)) ? at_wide : em1;
    // k = 1 never comes up here: |x| >= 1 gives a = 2|x| and k >= 3, a
    // smaller |x| a negative a and k <= 0.
    em1 = k == -1 ? at_m1 : em1;
    em1 = k == 0 ? at_0 : em1;
    if (rare) em1 = ha < 0x33000000 ? a : em1;  // |a| < 2^-25

    // 1 - 2 / (em1 + 2) or -em1 / (em1 + 2): one division for both sides.
    const F q = (big ? F{} + 2.0f : -em1) / (em1 + 2.0f);
    F z = big ? 1.0f - q : q;
    if (rare) z = ix >= 0x41b00000 ? F{} + (1.0f - 1.0e-30f) : z;  // |x| >= 22
    z = jx < 0 ? -z : z;
    if (rare) {
        z = ix < 0x24000000 ? x * (1.0f + x) : z;  // |x| < 2^-55, zero included
        z = ix >= 0x7f800000 ? 1.0f / x + (jx < 0 ? F{} - 1.0f : F{} + 1.0f) : z;  // inf, NaN
    }
    return z;
}

template <class F, class I, class U>
[[gnu::always_inline]] inline F tanh_lanes_of(F x) noexcept {
    return tanh_second_half<F, I, U>(tanh_first_half<F, I>(x));
}

inline lanes4 tanh_lanes(lanes4 x) noexcept { return tanh_lanes_of<lanes4, int_lanes4, uint_lanes4>(x); }
// One value through the same steps: glibc's tanhf bits on every machine.
inline float tanh_fixed(float x) noexcept { return tanh_lanes(lanes4{x, x, x, x})[0]; }

}  // namespace quelvor
