#pragma once
// A smoothed parameter that lands exactly on its target, and primes (jumps)
// on the first parameters after prepare so they apply at once.
#include <cmath>

namespace quelvor {

struct SteppedSmoother {
    float current = 0.0f;
    float target = 0.0f;
    float coeff = 0.001f;

    // [audio-thread] once per sample
    float step() noexcept {
        if (std::fabs(target - current) < 1e-7f)
            current = target;
        else
            current += (target - current) * coeff;
        return current;
    }
    void prime() noexcept { current = target; }
};

inline SteppedSmoother stepped_smoother_at(float v) noexcept { return {v, v, 0.001f}; }

}  // namespace quelvor
