#pragma once
// sin, tan, exp2, exp10 and tanh of four floats at a time, for effects that need them at
// every frame. Each works in double precision on a reduced range and rounds
// once to float at the end, so the result is the correctly rounded value in
// all but the rarest cases (libm's float functions are within one unit in the
// last place of it), at a fraction of the cost of four calls. Plain multiplies and adds on the
// baseline target, so every machine gets the same bits.
// [any-thread] Pure functions.
#include <cstddef>
#include <cstdint>

#include "dsp/common/biquad_lanes.h"

namespace quelvor {

// Four 32-bit integers, the masks and whole parts of lanes4.
typedef std::int32_t int_lanes4 __attribute__((vector_size(16)));
typedef std::uint32_t uint_lanes4 __attribute__((vector_size(16)));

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

namespace lane_math_detail {

// 2^x in double, x clamped to [-126, 127]. D is a double vector and M the
// 64-bit integer vector of its width; inlined into its caller, so a caller
// built for wider registers gets it in them.
template <class D, class M>
[[gnu::always_inline]] inline D exp2_of_lanes(D x) noexcept {
    x = x < -126.0 ? D{} - 126.0 : x;
    x = x > 127.0 ? D{} + 127.0 : x;
    const D shifted = x + magic;  // n in the low bits of the mantissa
    const D n = shifted - magic;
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
    M bits, magic_bits;
    const D m = D{} + magic;
    __builtin_memcpy(&bits, &shifted, sizeof bits);
    __builtin_memcpy(&magic_bits, &m, sizeof bits);
    bits = (bits - magic_bits + 1023) << 52;
    D scale;
    __builtin_memcpy(&scale, &bits, sizeof scale);
    return e * scale;
}

inline dlanes2 exp2_of(dlanes2 x) noexcept { return exp2_of_lanes<dlanes2, dmask2>(x); }

constexpr double log2_10 = 3.32192809488736234787;

}  // namespace lane_math_detail

// 2^v, clamped to the normal range (v in [-126, 127]).
inline lanes4 exp2_lanes(lanes4 v) noexcept {
    return by_halves(v, [](dlanes2 x) { return lane_math_detail::exp2_of(x); });
}

// 10^v for v in [-37, 38] (outside it the exponent is clamped as exp2_lanes
// does): 2^(v log2 10) with the product in double, rounded once to float, so
// within one unit in the last place of powf(10, v).
inline lanes4 exp10_lanes(lanes4 v) noexcept {
    return by_halves(v, [](dlanes2 x) { return lane_math_detail::exp2_of(x * lane_math_detail::log2_10); });
}
// The same steps with the four doubles in one vector D (M its 64-bit
// integers), for a caller built for wider registers: the same bits.
template <class D, class M>
[[gnu::always_inline]] inline lanes4 exp10_lanes_in_one(lanes4 v) noexcept {
    using namespace lane_math_detail;
    return __builtin_convertvector(exp2_of_lanes<D, M>(__builtin_convertvector(v, D) * log2_10), lanes4);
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

namespace lane_math_detail {

template <class To, class From>
[[gnu::always_inline]] inline To bits_as(From v) noexcept {
    static_assert(sizeof(To) == sizeof(From));
    To i;
    __builtin_memcpy(&i, &v, sizeof i);
    return i;
}

}  // namespace lane_math_detail

// The first half: the reduced argument r (c its rounding) and the rational
// correction e of e^r - 1.
template <class F, class I>
[[gnu::always_inline]] inline TanhHalfway<F, I> tanh_first_half(F x) noexcept {
    using lane_math_detail::bits_as;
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
    using lane_math_detail::bits_as;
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
// One value through the same steps: a curve whose output must not depend on
// the machine's C library (each one rounds tanhf its own way).
inline float tanh_fixed(float x) noexcept { return tanh_lanes(lanes4{} + x)[0]; }

}  // namespace quelvor
