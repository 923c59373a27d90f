#pragma once
// sin, tan, exp2, exp10, pow and tanh of four floats at a time, for effects that need them at
// every frame: the fixed functions of services/math/fixed_math.h (the same
// bits as their one-value forms, the same on every machine) at a fraction of
// the cost of four calls. tanh_lanes is there too.
// [any-thread] Pure functions.
#include "dsp/common/biquad_lanes.h"
#include "services/math/fixed_math.h"

namespace quelvor {

// A float function of four lanes from a double one of two.
template <class F>
inline lanes4 by_halves(lanes4 x, F f) noexcept {
    const dlanes2 lo = f(__builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), dlanes2));
    const dlanes2 hi = f(__builtin_convertvector(__builtin_shufflevector(x, x, 2, 3), dlanes2));
    typedef float half __attribute__((vector_size(8)));
    const half a = __builtin_convertvector(lo, half), b = __builtin_convertvector(hi, half);
    return __builtin_shufflevector(a, b, 0, 1, 2, 3);
}

// sin(x) for |x| < 2^20.
inline lanes4 sin_lanes(lanes4 x) noexcept { return by_halves(x, [](dlanes2 d) { return sin_d2(d); }); }

// tan(x) for |x| < 2^20, away from the poles.
inline lanes4 tan_lanes(lanes4 x) noexcept { return by_halves(x, [](dlanes2 d) { return tan_d2(d); }); }

namespace lane_math_detail {

// 2^x clamped to the normal range (x in [-126, 127]), in any width of double
// vector D (M its 64-bit integers).
template <class D, class M>
[[gnu::always_inline]] inline D exp2_clamped(D x) noexcept {
    x = x < -126.0 ? D{} - 126.0 : x;
    x = x > 127.0 ? D{} + 127.0 : x;
    return exp2_dn<D, M>(x);
}

constexpr double log2_10 = 3.32192809488736234787;

}  // namespace lane_math_detail

// 2^v, clamped to the normal range (v in [-126, 127]).
inline lanes4 exp2_lanes(lanes4 v) noexcept {
    return by_halves(v, [](dlanes2 x) { return lane_math_detail::exp2_clamped<dlanes2, dmask2>(x); });
}

// 10^v for v in [-37, 38] (outside it the exponent is clamped as exp2_lanes
// does): 2^(v log2 10) with the product in double, rounded once to float, so
// within one unit in the last place of powf(10, v).
inline lanes4 exp10_lanes(lanes4 v) noexcept {
    return by_halves(v, [](dlanes2 x) { return lane_math_detail::exp2_clamped<dlanes2, dmask2>(x * lane_math_detail::log2_10); });
}
// The same steps with the four doubles in one vector D (M its 64-bit
// integers), for a caller built for wider registers: the same bits.
template <class D, class M>
[[gnu::always_inline]] inline lanes4 exp10_lanes_in_one(lanes4 v) noexcept {
    using namespace lane_math_detail;
    return __builtin_convertvector(exp2_clamped<D, M>(__builtin_convertvector(v, D) * log2_10), lanes4);
}

// x^y for positive normal x and a finite y: pow_fixed's bits.
inline lanes4 pow_positive_lanes(lanes4 x, float y) noexcept {
    return by_halves(x, [y](dlanes2 d) { return pow_d2(d, dlanes2{} + y); });
}

}  // namespace quelvor
