#pragma once
// Shared per-sample helpers of the effects.
#include <cmath>

#include "services/filters/biquad.h"
#include "services/math/fixed_math.h"

namespace quelvor {

// A one-pole smoothed parameter. Setting writes the target, and the value too
// until the first setting, so the first apply jumps straight to its targets.
struct SmoothedParam {
    float value = 0.0f;
    float target = 0.0f;
    float coeff = 0.001f;
    bool started = false;

    void set(float t) noexcept {
        target = t;
        if (!started) {
            value = t;
            started = true;
        }
    }
    void jump(float t) noexcept {
        target = value = t;
        started = true;
    }
    float step() noexcept {
        value += (target - value) * coeff;
        return value;
    }
    // Ends a glide on its target once within 1e-20 of it: a glide towards 0
    // would otherwise sit as a denormal for good. Called once per block.
    void settle() noexcept {
        if (std::fabs(target - value) < 1e-20f) value = target;
    }
};

// 1 - exp(-1 / (T * rate)): the one-pole coefficient of time constant T seconds.
inline float one_pole_coeff(float seconds, float rate) noexcept {
    float t = seconds * rate;
    if (!(t > 1e-9f)) return 1.0f;
    return 1.0f - exp_fixed(-1.0f / t);
}

// exp(-1 / (T * rate)): the decay factor of time constant T seconds.
inline float decay_factor(float seconds, float rate) noexcept {
    float t = seconds * rate;
    if (!(t > 1e-9f)) return 0.0f;
    return exp_fixed(-1.0f / t);
}

// Values below 1e-20 in magnitude become 0 before they enter delay lines and
// recursive states.
inline float flush_denormal(float v) noexcept { return std::fabs(v) < 1e-20f ? 0.0f : v; }

// A filter's two states, zeroed when both have decayed below 1e-20.
inline void flush_denormal(float& s1, float& s2) noexcept {
    if (std::fabs(s1) < 1e-20f && std::fabs(s2) < 1e-20f) s1 = s2 = 0.0f;
}
inline void flush_denormal(BiquadSection& b) noexcept { flush_denormal(b.z1, b.z2); }

// Parameter reading: a switch is on above 0.5 (as a 32-bit float); a choice
// takes the nearest integer, halves away from zero, then clamps.
inline bool param_switch(double v) noexcept { return static_cast<float>(v) > 0.5f; }
inline int param_choice(double v, int lo, int hi) noexcept {
    if (std::isnan(v)) return lo;
    double r = std::round(v);
    if (r < lo) return lo;
    if (r > hi) return hi;
    return static_cast<int>(r);
}

}  // namespace quelvor
