#pragma once
// Real numbers measured from audio (velocities, levels, positions) turned
// into integers. Converting a NaN or an out-of-range value to an integer is
// undefined, and machines differ (0 on one, -2147483648 on another), so every
// such conversion goes through here.
// [any-thread] Pure functions; no allocation.
#include <cmath>
#include <concepts>

namespace quelvor {

// `v` rounded half away from zero, the same on every machine: one C library
// takes round(0.49999999999999994) to 1. From 2^52 on every double is whole.
inline double round_half_away(double v) noexcept {
    if (!(std::fabs(v) < 4503599627370496.0)) return v;
    const double whole = static_cast<double>(static_cast<long long>(v));  // toward zero
    const double part = v - whole;  // exact
    return part >= 0.5 ? whole + 1.0 : part <= -0.5 ? whole - 1.0 : whole;
}

// `v` rounded half away from zero and held to [lo, hi]; infinities give the
// nearer end, NaN gives `if_nan`.
template <std::integral Int>
inline Int rounded_within(double v, Int lo, Int hi, Int if_nan) noexcept {
    if (std::isnan(v)) return if_nan;
    const double r = round_half_away(v);
    if (r <= static_cast<double>(lo)) return lo;
    // hi as a double may round up (to 2^63 for the widest type): anything
    // at or past it is hi, and everything below it converts exactly.
    if (r >= static_cast<double>(hi)) return hi;
    return static_cast<Int>(r);
}

// A 0..1 level as a MIDI velocity 0..127; NaN is 0.
inline int velocity_of_level(double level) noexcept { return rounded_within(level * 127.0, 0, 127, 0); }

}  // namespace quelvor
