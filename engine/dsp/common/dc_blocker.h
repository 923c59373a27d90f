#pragma once
// A 5 Hz DC blocker after the colour stages of the classic compressors.
#include <cmath>

namespace quelvor {

struct DcBlocker {
    float x_prev = 0.0f;
    float y_prev = 0.0f;
    float coeff = 0.0f;

    void design(float sample_rate) noexcept { coeff = std::exp(-2.0f * 3.14159265358979323846f * 5.0f / sample_rate); }
    void clear() noexcept { x_prev = y_prev = 0.0f; }
    // [audio-thread]
    float process(float x) noexcept {
        float y = coeff * y_prev + (x - x_prev);
        if (std::fabs(y) < 1e-20f) y = 0.0f;
        x_prev = x;
        y_prev = y;
        return y;
    }
};

}  // namespace quelvor
