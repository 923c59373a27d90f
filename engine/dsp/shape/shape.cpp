#include "dsp/shape/shape.h"

#include <cmath>

namespace quelvor {

namespace {

float clamp12(float x) noexcept {
    if (x < -12.0f) return -12.0f;
    if (x > 12.0f) return 12.0f;
    return x;
}

// One function per curve, so that a run of samples dispatches once.
inline float soft(float x) noexcept { return std::tanh(x); }
inline float warm(float x) noexcept {
    if (x >= 0.0f) return 1.0f - std::exp(-x);
    return (1.0f - std::exp(0.7f * x)) / -0.7f;
}
inline float hard_clip(float x) noexcept {
    if (x < -1.0f) return -1.0f;
    if (x > 1.0f) return 1.0f;
    return x;  // NaN passes through
}
inline float fuzz(float x) noexcept {
    float t = std::tanh(3.0f * x);
    if (std::isnan(t)) return t;
    float s = std::signbit(t) ? -1.0f : 1.0f;
    return s * std::pow(std::fabs(t), 0.6f);
}
inline float tube(float x) noexcept {
    float l = clamp12(x);
    return (std::tanh(l + 0.3f) - 0.2913126f) / 0.9151371f;
}
inline float console(float x) noexcept {
    return x / std::pow(std::pow(std::fabs(x), 2.5f) + 1.0f, 0.4f) + 0.05f * x * x / (x * x + 1.0f);
}
inline float tape(float x) noexcept {
    float l = clamp12(x);
    return std::tanh(l + 0.08f * l * l / (l * l + 1.0f));
}
inline float pentode(float x) noexcept {
    if (x >= 0.0f) return x / std::pow(std::pow(std::fabs(x), 4.0f) + 1.0f, 0.25f);
    return (1.0f - std::exp(1.8f * (x < -20.0f ? -20.0f : x))) / -1.8f;
}
inline float transistor(float x) noexcept {
    float h = 2.0f * x + 0.15f;
    return (h / std::pow(std::pow(std::fabs(h), 8.0f) + 1.0f, 0.125f) - 0.15f) * 0.5f;
}

template <class F>
void run(F f, const float* x, float* y, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) y[i] = f(x[i]);
}

}  // namespace

float shape_sample(std::uint8_t kind, float x) noexcept {
    switch (kind) {
        case k_shape_soft: return soft(x);
        case k_shape_warm: return warm(x);
        case k_shape_hard_clip: return hard_clip(x);
        case k_shape_fuzz: return fuzz(x);
        case k_shape_tube: return tube(x);
        case k_shape_console: return console(x);
        case k_shape_tape: return tape(x);
        case k_shape_pentode: return pentode(x);
        default: return transistor(x);
    }
}

void shape_run(std::uint8_t kind, const float* x, float* y, std::size_t n) noexcept {
    switch (kind) {
        case k_shape_soft: return run(soft, x, y, n);
        case k_shape_warm: return run(warm, x, y, n);
        case k_shape_hard_clip: return run(hard_clip, x, y, n);
        case k_shape_fuzz: return run(fuzz, x, y, n);
        case k_shape_tube: return run(tube, x, y, n);
        case k_shape_console: return run(console, x, y, n);
        case k_shape_tape: return run(tape, x, y, n);
        case k_shape_pentode: return run(pentode, x, y, n);
        default: return run(transistor, x, y, n);
    }
}

}  // namespace quelvor
