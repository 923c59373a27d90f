#include "dsp/shape/shape.h"

#include <cmath>

namespace quelvor {

namespace {

float clamp12(float x) noexcept {
    if (x < -12.0f) return -12.0f;
    if (x > 12.0f) return 12.0f;
    return x;
}

}  // namespace

float shape_sample(std::uint8_t kind, float x) noexcept {
    switch (kind) {
        case k_shape_soft:
            return std::tanh(x);
        case k_shape_warm:
            if (x >= 0.0f) return 1.0f - std::exp(-x);
            return (1.0f - std::exp(0.7f * x)) / -0.7f;
        case k_shape_hard_clip:
            if (x < -1.0f) return -1.0f;
            if (x > 1.0f) return 1.0f;
            return x;  // NaN passes through
        case k_shape_fuzz: {
            float t = std::tanh(3.0f * x);
            if (std::isnan(t)) return t;
            float s = std::signbit(t) ? -1.0f : 1.0f;
            return s * std::pow(std::fabs(t), 0.6f);
        }
        case k_shape_tube: {
            float l = clamp12(x);
            return (std::tanh(l + 0.3f) - 0.2913126f) / 0.9151371f;
        }
        case k_shape_console:
            return x / std::pow(std::pow(std::fabs(x), 2.5f) + 1.0f, 0.4f) + 0.05f * x * x / (x * x + 1.0f);
        case k_shape_tape: {
            float l = clamp12(x);
            return std::tanh(l + 0.08f * l * l / (l * l + 1.0f));
        }
        case k_shape_pentode:
            if (x >= 0.0f) return x / std::pow(std::pow(std::fabs(x), 4.0f) + 1.0f, 0.25f);
            return (1.0f - std::exp(1.8f * (x < -20.0f ? -20.0f : x))) / -1.8f;
        default: {
            float h = 2.0f * x + 0.15f;
            return (h / std::pow(std::pow(std::fabs(h), 8.0f) + 1.0f, 0.125f) - 0.15f) * 0.5f;
        }
    }
}

}  // namespace quelvor
